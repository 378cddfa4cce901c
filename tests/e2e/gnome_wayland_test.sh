#!/bin/bash
# The game in a GNOME session on Wayland: mutter nested in the X server, with
# XDG_CURRENT_DESKTOP=GNOME and WAYLAND_DISPLAY set.
#  1. DISPLAY names no X server: the game's window shows all the same, as a
#     native Wayland client (where the game tried X11 first, one line says
#     why it is on Wayland), and a game plays to its end; Esc ends it with
#     the scores stored.
#  2. DISPLAY names mutter's XWayland: the game takes the platform its
#     release is made for: natively where mutter places dialogs itself
#     (xdg_wm_dialog_v1) and the toolkit says which windows are dialogs (Qt
#     6.8 and later: Debian 13), through XWayland where not (Debian 12).
#  3. Where it is native, under GNOME's button layout and under one that adds
#     minimise and maximise (read by the toolkit from the settings portal):
#     the game's title is whole under GNOME's, the new-game question's under
#     both; mutter places the question over the game, centred across and a
#     third of the way down; a maximise from the title bar does nothing. At
#     output scale 2 and 1.5 the window is drawn at the output's density.
# The pointer and keys go to the X server, whose window holds mutter's output
# at its origin; a native window is found in screenshots, its protocol in the
# game's WAYLAND_DEBUG output.
# Usage: gnome_wayland_test.sh <zumpling binary> <probe binary>
. "$(dirname "$0")/xsession.sh"
game=$1
PROBE=$2
start_x 1600x1200

BUS_PID=""
gnome_cleanup() {
    [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null || true
    [ -n "$GAME_PID" ] && wait "$GAME_PID" 2>/dev/null || true
    GAME_PID=""
    stop_mutter
    cleanup
}
trap gnome_cleanup EXIT

# A session bus of the test's own, for mutter, and with the settings portal
# (xdg-desktop-portal and its GTK back end, which read GNOME's settings from
# dconf) where it is installed, but none of the portals that mount file
# systems.
export XDG_CURRENT_DESKTOP=GNOME
start_bus org.freedesktop.portal.Desktop org.freedesktop.impl.portal.desktop.gtk ca.desrt.dconf

# start_mutter [<scale> [<width>x<height>]]: mutter nested in the X server,
# 1024x768 at scale 1 unless told; its Wayland display for the game.
start_mutter() {
    local scale=${1:-1}
    SIZE=${2:-1024x768}
    CORNER="$((${SIZE%x*} - 1)) $((${SIZE#*x} - 1))"
    export MUTTER_DEBUG_DUMMY_MODE_SPECS=$SIZE MUTTER_DEBUG_DUMMY_MONITOR_SCALES=$scale
    # A fractional scale is an experiment of mutter's, asked for in its settings.
    if [ "${scale%.*}" != "$scale" ]; then
        gsettings set org.gnome.mutter experimental-features "['scale-monitor-framebuffer']" ||
            fail "mutter's settings cannot be written"
    fi
    rm -f "$XDG_RUNTIME_DIR/wayland-e2e"
    mutter --nested --wayland --wayland-display=wayland-e2e --sm-disable >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    wait_for --pid "$WM_PID" "$WORK/wm.log" "mutter's Wayland display" test -S "$XDG_RUNTIME_DIR/wayland-e2e"
    export WAYLAND_DISPLAY=wayland-e2e
}
stop_mutter() {
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null || true
    [ -n "$WM_PID" ] && wait "$WM_PID" 2>/dev/null || true
    WM_PID=""
    [ -n "$BUS_PID" ] && [ -z "${1:-}" ] && kill "$BUS_PID" 2>/dev/null || true
    return 0
}
unset QT_QPA_PLATFORM
start_mutter
echo "mutter $(dpkg-query -W -f '${Version}' mutter 2>/dev/null), Qt $(pkg-config --modversion Qt6Core)"

# The traces that say which platform the game took, and what it does with
# its windows.
export QT_LOGGING_RULES='zumpling.app.debug=true;zumpling.window.debug=true'
platform_line() { grep -aq "the game's windows are on the platform \"[a-z]*\"" "$WORK/game.log"; }
platform() { grep -ao "the game's windows are on the platform \"[a-z]*\"" "$WORK/game.log" | sed 's/.*"\(.*\)"/\1/'; }

# A copy of shot that first takes the pointer, which mutter draws into its
# output, off the board to the corner of mutter's screen.
eval "screen_shot() $(declare -f shot | tail -n +2)"
shot() {
    xdotool mousemove $CORNER
    screen_shot "$@"
}

# native_window [<scale>]: the game's window of 246x335 (times the scale),
# from a screenshot: the box of its background colour, which holds the
# title bar the toolkit draws over the window, as wide on the sides as below
# it. Sets WX, WY, PX, PY (screen pixels).
native_window() {
    local s=${1:-1}
    shot "$WORK/native.png"
    set -- $("$PROBE" bbox "$WORK/native.png" 239 239 239)
    local w h
    w=$(awk -v s="$s" 'BEGIN { printf "%d", 246 * s }') h=$(awk -v s="$s" 'BEGIN { printf "%d", 335 * s }')
    [ "$3" -ge "$w" ] && [ "$4" -ge "$h" ] || return 1
    local side=$((($3 - w) / 2))
    WX=$(($1 + side)) WY=$(($2 + $4 - side - h))
    PX=$((WX + 14)) PY=$((WY + 14))
}

# A display number no X server has: no socket file, no lock and no abstract
# socket (which a server in another root on this machine may hold).
dead=99
while [ -e "/tmp/.X11-unix/X$dead" ] || [ -e "/tmp/.X$dead-lock" ] ||
    grep -q "@/tmp/.X11-unix/X$dead\$" /proc/net/unix; do
    dead=$((dead + 1))
done

echo "-- DISPLAY=:$dead, which names no X server"
env DISPLAY=":$dead" "$game" >"$WORK/game.log" 2>&1 &
GAME_PID=$!
wait_for --pid "$GAME_PID" "$WORK/game.log" "the game to take a platform" platform_line
[ "$(platform)" = wayland ] || fail "the game's windows went to $(platform), not to Wayland"
# Where it tried X11 first (its way on Debian 12's GNOME), one line says why
# it is on Wayland, in place of the toolkit's complaints about X11.
if grep -q 'asks for the platforms xcb;wayland' "$WORK/game.log"; then
    grep -q "zumpling.app: DISPLAY=:$dead names no X server that answers; the game's windows are on Wayland.$" \
        "$WORK/game.log" || fail "no line says why the game is on Wayland: $(cat "$WORK/game.log")"
fi
grep -q '^qt\.qpa' "$WORK/game.log" && fail "the toolkit's complaints reached the player: $(cat "$WORK/game.log")"
SAW='echo "the screen shows a box of $("$PROBE" bbox "$WORK/native.png" 239 239 239)"'
wait_for --pid "$GAME_PID" "$WORK/game.log" "a window of 246x335 on mutter's screen" native_window
SAW=""
echo "a native Wayland window at $WX,$WY: ok"

# The flat look, whose colours the probe reads: from the menu on 菜单, whose
# first item (undo) is greyed at the start of a game.
click_panel 212 278 3
menu_shown() {
    shot "$WORK/menu.png"
    ! cmp -s "$WORK/native.png" "$WORK/menu.png"
}
wait_for "the menu over the game" menu_shown
xdotool key Down Return
# (mutter 43 may show a native window at its screen's corner first and place
# it a moment later, or at the first click: the board is looked for where
# the window is now.)
full_flat_board() {
    native_window || return 1
    shot "$WORK/p.png"
    ! board "$WORK/p.png" | grep -q '[^abc]'
}
SAW='board "$WORK/p.png"'
wait_for "a full board in the flat look" full_flat_board
SAW=""
play_to_game_end
echo "a game played to its end in $MOVES removals: ok"

click_panel -10 -10
xdotool key Escape
wait_exit
store_has_four_values
echo "Esc ended the game, the scores stored: ok"

echo "-- DISPLAY names mutter's XWayland"
# mutter's XWayland: its display and its key, from its arguments.
xwayland_display() {
    local pid
    pid=$(pgrep -P "$WM_PID" -x Xwayland) || return 1
    XD=$(tr '\0' '\n' </proc/"$pid"/cmdline | grep -m1 '^:')
    XAUTHORITY=$(tr '\0' '\n' </proc/"$pid"/cmdline | grep -A1 -x -- -auth | tail -n1)
    [ -n "$XD" ]
}
wait_for --pid "$WM_PID" "$WORK/wm.log" "mutter's XWayland" xwayland_display
export XAUTHORITY
# Native where both sides place dialogs over the game: Qt 6.8 and later, and
# a compositor that offers xdg_wm_dialog_v1, which the game's own look at
# mutter's registry shows in its protocol trace.
qt=$(pkg-config --modversion Qt6Core)
: >"$WORK/game.log"
env DISPLAY="$XD" WAYLAND_DEBUG=1 "$game" >"$WORK/game.log" 2>&1 &
GAME_PID=$!
wait_for --pid "$GAME_PID" "$WORK/game.log" "the game to take a platform" platform_line
want=xcb
if [ "$(printf '%s\n' 6.8 "$qt" | sort -V | head -n1)" = 6.8 ] &&
    grep -aq 'wl_registry[@#][0-9]*\.global([0-9]*, "xdg_wm_dialog_v1"' "$WORK/game.log"; then
    want=wayland
fi
[ "$(platform)" = "$want" ] || fail "the game's windows went to $(platform), not to $want"
if [ "$want" = xcb ]; then
    on_xwayland() { WIN=$(DISPLAY=$XD xdotool search --onlyvisible --class '^Zumpling$' | head -n1) && [ -n "$WIN" ]; }
    wait_for --pid "$GAME_PID" "$WORK/game.log" "the game's window on XWayland" on_xwayland
    DISPLAY=$XD panel_origin
else
    wait_for --pid "$GAME_PID" "$WORK/game.log" "a window of 246x335 on mutter's screen" native_window
fi
echo "the game's windows on $want (Qt $qt): ok"
click_panel -10 -10
xdotool key Escape
wait_exit
if [ "$want" = xcb ]; then
    echo "(the native path's title bars, placement and scales are for a release that takes it)"
    exit 0
fi

# The rest is the native path's.
[ -f "$WORK/services/org.freedesktop.impl.portal.desktop.gtk.service" ] &&
    command -v gsettings >/dev/null || fail "the settings portal and gsettings are needed here"

# bar_marks <x> <y> <w>: the marks in the title bar above the window at x, y
# (screen pixels) of width w, inside the bar's rounded ends.
bar_marks() { "$PROBE" marks "$WORK/t.png" "$(($1 + 6))" "$(($2 - 35))" "$(($3 - 12))" 30; }
# title <x> <y> <w>: the first and last column of the widest mark there: the
# window's title.
title() {
    bar_marks "$@" |
        awk '{ if ($2 - $1 > widest) { widest = $2 - $1; first = $1; last = $2 } } END { print first, last }'
}
# whole <x> <y> <w> <what>: the title above the window is whole: centred 11
# pixels right of the window's centre, where a title cut short is not.
whole() {
    set -- "$1" "$2" "$3" "$4" $(title "$1" "$2" "$3")
    local off=$((($5 + $6) / 2 - ($1 + $3 / 2) - 11))
    [ "${off#-}" -le 2 ] || fail "$4's title runs from $5 to $6, $off pixels off its place: cut short"
}

# The game under a button layout, from its start to Esc.
for layout in 'appmenu:close' ':minimize,maximize,close'; do
    echo "-- native, button layout $layout"
    gsettings set org.gnome.desktop.wm.preferences button-layout "$layout"
    : >"$WORK/game.log"
    env DISPLAY="$XD" WAYLAND_DEBUG=1 "$game" >"$WORK/game.log" 2>&1 &
    GAME_PID=$!
    wait_for --pid "$GAME_PID" "$WORK/game.log" "a window of 246x335 on mutter's screen" native_window
    # (The toolkit reads the layout from the portal once the window shows.)
    nbuttons=$(tr ',:' '\n\n' <<<"$layout" | grep -cx 'close\|minimize\|maximize')
    buttons_drawn() {
        shot "$WORK/t.png"
        [ "$(bar_marks "$WX" "$WY" 246 | awk -v w="$WX" '$1 > w + 130' | wc -l)" -eq "$nbuttons" ]
    }
    SAW='echo "title bar marks: $(bar_marks "$WX" "$WY" 246 | tr "\n" " ")"'
    wait_for "$nbuttons buttons in the game's title bar" buttons_drawn
    SAW=""
    GX=$WX GY=$WY GBOX=$("$PROBE" bbox "$WORK/native.png" 239 239 239)
    set -- $(title "$WX" "$WY" 246)
    if [ "$nbuttons" -eq 1 ]; then
        whole "$WX" "$WY" 246 "the game's window"
        echo "the game's title whole: ok"
    else
        # The window's width is the board's: its title bar has no room for
        # the title centred between three buttons, and shows its start only.
        echo "the game's title shows $(($2 - $1 + 1)) pixels of text beside three buttons"
    fi

    # The question: placed by mutter over the game, centred across and a
    # third of the way down, its title whole.
    cp "$WORK/native.png" "$WORK/before.png"
    click_panel 8 278
    # (Below the game's title bar, whose rounded buttons, greyed when the
    # question takes the focus, have edges of every shade.)
    below_bar() { convert "$1" -crop "1600x$((1200 - GY))+0+$GY" +repage "$2"; }
    below_bar "$WORK/before.png" "$WORK/before-below.png"
    question() {
        shot "$WORK/q.png"
        below_bar "$WORK/q.png" "$WORK/q-below.png"
        set -- $("$PROBE" newbbox "$WORK/before-below.png" "$WORK/q-below.png" 239 239 239) || return 1
        [ "$3" -gt 246 ] || return 1
        # Its sides and bottom; its height from the frame it gives mutter,
        # its border and title bar (40 pixels) round it, since the rounded
        # button in its title bar has edges of every shade too.
        local frame
        frame=$(grep -ao "set_window_geometry([0-9]*, [0-9]*, $(($3 + 2)), [0-9]*)" "$WORK/game.log" | tail -n1 |
            sed 's/.*, \([0-9]*\))$/\1/')
        [ -n "$frame" ] || return 1
        QX=$1 QW=$3 QH=$((frame - 40)) QY=$(($2 + GY + $4 - (frame - 40)))
    }
    wait_for --pid "$GAME_PID" "$WORK/game.log" "the new-game question" question
    keep_shot "$WORK/q.png" "gnome-native-${layout//[:,]/-}-question.png"
    grep -aq 'xdg_dialog_v1[@#][0-9]*\.set_modal()' "$WORK/game.log" ||
        fail "the question is not a modal dialog to mutter: $(grep -a 'xdg_dialog\|xdg_wm_dialog' "$WORK/game.log")"
    dx=$((QX + QW / 2 - (GX + 123))) dy=$((QY - GY - (335 - QH) / 3))
    [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] ||
        fail "the question at $QX,$QY ${QW}x$QH is not centred across the game at $GX,$GY nor a third of the way down"
    cp "$WORK/q.png" "$WORK/t.png"
    whole "$QX" "$QY" "$QW" "the question"
    echo "the question ${QW}x$QH over the game, $(((GY + 335 / 2) - (QY + QH / 2))) pixels above its centre, its title whole: ok"
    xdotool key Escape

    if [ "$nbuttons" -eq 3 ]; then
        # Maximise: the second button from the right, 59 pixels left of the
        # window's right edge, in the middle of the title bar.
        click_panel $((246 - 59 - 14)) $((-19 - 14))
        wait_for --pid "$GAME_PID" "$WORK/game.log" "the maximise taken back" \
            grep -aq 'a maximise of a window of fixed size taken back' "$WORK/game.log"
        # mutter offers the maximised state for the request and at once takes
        # it back for the one behind it: the toolkit acts on the last, and the
        # window never changes.
        main=$(grep -ao 'xdg_toplevel[@#][0-9]*\.configure(248, 375,' "$WORK/game.log" | head -n1 | sed 's/\.configure.*//')
        last=$(grep -a "$main\.configure(" "$WORK/game.log" | tail -n1)
        grep -q 'configure(248, 375, array\[4\])' <<<"$last" ||
            fail "the window is left in a state mutter chose: $last"
        native_window
        [ "$WX,$WY" = "$GX,$GY" ] && [ "$("$PROBE" bbox "$WORK/native.png" 239 239 239)" = "$GBOX" ] ||
            fail "the maximise changed the window: from $GBOX to $("$PROBE" bbox "$WORK/native.png" 239 239 239)"
        echo "a maximise from the title bar does nothing: ok"
    fi
    click_panel -10 -10
    xdotool key Escape
    wait_exit
done

# At output scales 2 and 1.5: the game's window is drawn at the output's
# density, its buffer the scale times the surface's logical size. (Read from
# the protocol: mutter nested at a scale shows its output in a corner of its
# window, not at the density it gives its clients.)
for scale in 2 1.5; do
    echo "-- native, output scale $scale"
    stop_mutter keep-bus
    start_mutter "$scale" 1536x1152
    wait_for --pid "$WM_PID" "$WORK/wm.log" "mutter's XWayland" xwayland_display
    : >"$WORK/game.log"
    env DISPLAY="$XD" WAYLAND_DEBUG=1 "$game" >"$WORK/game.log" 2>&1 &
    GAME_PID=$!
    # The surface's logical size (set_destination) and its buffer's.
    drawn() {
        set -- $(grep -a 'set_destination(' "$WORK/game.log" | tail -n1 | sed 's/.*(\([0-9]*\), \([0-9]*\)).*/\1 \2/') \
            $(grep -a 'create_buffer(' "$WORK/game.log" | tail -n1 | sed 's/.*, 0, \([0-9]*\), \([0-9]*\), .*/\1 \2/')
        [ $# -eq 4 ] || return 1
        LW=$1 LH=$2 BW=$3 BH=$4
    }
    wait_for --pid "$GAME_PID" "$WORK/game.log" "the game's window drawn" drawn
    preferred=$(grep -ao 'preferred_scale([0-9]*)' "$WORK/game.log" | tail -n1)
    want="$(awk -v s="$scale" -v w="$LW" -v h="$LH" 'BEGIN { printf "%dx%d", w * s + 0.5, h * s + 0.5 }')"
    [ "$preferred" = "preferred_scale($(awk -v s="$scale" 'BEGIN { print s * 120 }'))" ] ||
        fail "mutter asks for ${preferred:-no scale}, not $scale"
    [ "${BW}x$BH" = "$want" ] || fail "a buffer of ${BW}x$BH for a surface of ${LW}x$LH at scale $scale"
    [ "${LW}x$LH" = 268x395 ] || fail "the window's surface is ${LW}x$LH logical pixels"
    echo "a buffer of ${BW}x$BH for ${LW}x$LH logical pixels at scale $scale: ok"
    kill "$GAME_PID"
    wait_exit 0
done
