#!/bin/bash
# The game on GNOME's and KDE's compositors, mutter and KWin, each on X11 or on
# Wayland, nested in the X server: the window keeps its place at the first
# click and offers no maximise, and its title bar draws none; the context menu
# opens; the about box and the new-game question come up centred over the
# game, offer neither maximise nor minimise, the about box's title bar draws no
# maximise, and the question's title bar gains nothing when the question is
# made 200 pixels wider (its title is whole); Esc ends the game. (KWin offers
# to minimise every window, whatever its hints say; on Wayland the test reads
# only the game's title bar's buttons, from screenshots.)
# On GNOME's Wayland the game goes through XWayland; under KWin's it is a
# Wayland client, placed from screenshots.
# Usage: desktop_test.sh <mutter|kwin> <x11|wayland> <zumpling binary> <probe binary>
. "$(dirname "$0")/xsession.sh"
wm=$1
session=$2
game=$3
PROBE=$4
# A compositor that no longer takes the options used here (a later release)
# is skipped, saying so.
skip() {
    echo "SKIP: $*"
    exit 77
}
case "$wm-$session" in
mutter-wayland) mutter --help 2>&1 | grep -q -- '--nested' || skip "this mutter does not run nested" ;;
esac
start_x 1024x768

XWAYLAND_PID=""
BUS_PID=""
desktop_cleanup() {
    [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null || true
    [ -n "$GAME_PID" ] && wait "$GAME_PID" 2>/dev/null || true
    GAME_PID=""
    # mutter ends its XWayland as it goes; should it not, the server ends here.
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null || true
    [ -n "$WM_PID" ] && wait "$WM_PID" 2>/dev/null || true
    WM_PID=""
    [ -n "$XWAYLAND_PID" ] && kill "$XWAYLAND_PID" 2>/dev/null || true
    [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null || true
    cleanup
}
trap desktop_cleanup EXIT

# The display the game's windows are on (the X server, or mutter's XWayland),
# for the tools that read them; the pointer and keys always go to the X
# server, whose window holds a nested compositor's output at its origin.
XD=$DISPLAY
X() { DISPLAY=$XD "$@"; }
wait_wm_check() {
    for _ in $(seq 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.05
    done
    fail "$wm did not start: $(tail -n 5 "$WORK/wm.log")"
}
export MUTTER_DEBUG_DUMMY_MODE_SPECS=1024x768
case "$wm-$session" in
mutter-x11)
    mutter --x11 --replace --sm-disable >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    wait_wm_check
    ;;
kwin-x11)
    kwin_x11 --replace >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    wait_wm_check
    ;;
mutter-wayland)
    # mutter on Wayland wants a session bus: one of the test's own.
    dbus-daemon --session --nofork --address="unix:path=$WORK/bus" >"$WORK/dbus.log" 2>&1 &
    BUS_PID=$!
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/bus"
    for _ in $(seq 100); do
        [ -S "$WORK/bus" ] && break
        sleep 0.05
    done
    mutter --nested --wayland --wayland-display=wayland-e2e --sm-disable >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    for _ in $(seq 200); do
        XWAYLAND_PID=$(pgrep -P "$WM_PID" -x Xwayland || true)
        [ -n "$XWAYLAND_PID" ] && break
        sleep 0.05
    done
    [ -n "$XWAYLAND_PID" ] || fail "mutter started no XWayland: $(tail -n 5 "$WORK/wm.log")"
    args=$(tr '\0' '\n' </proc/"$XWAYLAND_PID"/cmdline)
    XD=$(echo "$args" | grep -m1 '^:')
    export XAUTHORITY=$(echo "$args" | grep -A1 -x -- -auth | tail -n1)
    for _ in $(seq 200); do
        X xprop -root >/dev/null 2>&1 && break
        sleep 0.05
    done
    # A GNOME session on Wayland, as the game sees it. Where the game is a
    # native client there (Qt 6.8 and later), gnome_wayland_test.sh follows
    # it; here it goes through XWayland, as a player's QT_QPA_PLATFORM=xcb has it.
    export XDG_CURRENT_DESKTOP=GNOME WAYLAND_DISPLAY=wayland-e2e
    unset QT_QPA_PLATFORM
    [ "$(printf '%s\n' 6.8 "$(pkg-config --modversion Qt6Core)" | sort -V | head -n1)" = 6.8 ] &&
        export QT_QPA_PLATFORM=xcb
    ;;
kwin-wayland)
    # The installed binary carries a file capability that a process in a
    # container may not gain; a plain copy runs.
    cp /usr/bin/kwin_wayland "$WORK/kwin_wayland"
    "$WORK/kwin_wayland" --help 2>&1 | grep -q -- '--x11-display' ||
        skip "this kwin_wayland does not run in an X server"
    "$WORK/kwin_wayland" --x11-display "$DISPLAY" --socket wayland-e2e --width 1024 --height 768 \
        --no-lockscreen --no-global-shortcuts --no-kactivities >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    for _ in $(seq 200); do
        [ -S "$XDG_RUNTIME_DIR/wayland-e2e" ] && break
        sleep 0.05
    done
    [ -S "$XDG_RUNTIME_DIR/wayland-e2e" ] || fail "kwin_wayland did not start: $(tail -n 5 "$WORK/wm.log")"
    export WAYLAND_DISPLAY=wayland-e2e QT_QPA_PLATFORM=wayland
    ;;
*) fail "usage: desktop_test.sh <mutter|kwin> <x11|wayland> <zumpling> <probe>" ;;
esac
package=$wm
[ "$wm" = kwin ] && package=kwin-$session
echo "$wm on $session, $package $(dpkg-query -W -f '${Version}' "$package" 2>/dev/null)"

# where <title>: "x y w h" of the game's window of that title and of its frame
# ("fx fy fw fh"), once it stays put; on KWin's Wayland from screenshots: the
# game's window is the box of its background colour in the first shot, a
# dialog the new box of that colour over it (frames as the clients).
where() {
    local g last=""
    if [ "$wm-$session" = kwin-wayland ]; then
        xdotool mousemove 1023 767
        shot "$WORK/where.png"
        if [ "$1" = Zumpling ]; then
            g=$("$PROBE" bbox "$WORK/where.png" 239 239 239)
            cp "$WORK/where.png" "$WORK/game.png"
        else
            g=$("$PROBE" newbbox "$WORK/game.png" "$WORK/where.png" 239 239 239) || fail "no \"$1\" on the screen"
        fi
        echo "$g $g"
        return
    fi
    local w title=$1
    for _ in $(seq 50); do
        w=$(wid "$1") && break
        sleep 0.1
    done
    [ -n "$w" ] || fail "no window \"$1\""
    for _ in $(seq 20); do
        g=$(X window_geometry "$w")
        [ "$g" = "$last" ] && break
        last=$g
        sleep 0.1
    done
    # (A window manager still starting on a busy machine frames it a little later.)
    local extents=""
    for _ in $(seq 50); do
        extents=$(X xprop -id "$w" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ,)
        [ -n "$extents" ] && break
        sleep 0.1
    done
    set -- $g $extents
    [ $# -eq 8 ] || fail "no frame extents on \"$title\": $(X xprop -id "$w" _NET_FRAME_EXTENTS)"
    echo "$1 $2 $3 $4 $(($1 - $5)) $(($2 - $7)) $(($3 + $5 + $6)) $(($4 + $7 + $8))"
}
# wid <title>: the game's window of that title. (mutter 44 and later draw X11
# frames in windows of a client of their own, which carry the same title.)
wid() {
    local w
    for w in $(X xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
        X xprop -id "$w" WM_CLASS 2>/dev/null | grep -q '"Zumpling"' && { echo "$w"; return 0; }
    done
    return 1
}
# actions <title>: the actions the window manager offers on the window (X11).
actions() { X xprop -id "$(wid "$1")" _NET_WM_ALLOWED_ACTIONS; }

# centred <title>: the window's frame is centred on the game's, within 2 pixels.
centred() {
    set -- $(where "$1") $GAME_FRAME
    local dx=$((($5 + $7 / 2) - ($9 + ${11} / 2))) dy=$((($6 + $8 / 2) - (${10} + ${12} / 2)))
    [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] ||
        fail "frame at $5,$6 ${7}x$8 is not centred on the game's at $GAME_FRAME"
}

no_max_or_min() {
    [ "$session" = x11 ] || [ "$wm" = mutter ] || return 0
    local a
    a=$(actions "$1")
    echo "$a" | grep -qE '_NET_WM_ACTION_(MAXIMIZE|RESIZE)' && fail "\"$1\" offers to maximise or resize: $a"
    # KWin 5.27 offers to minimise any window, whatever its hints say.
    if [ "$wm" = mutter ]; then
        echo "$a" | grep -q '_NET_WM_ACTION_MINIMIZE' && fail "\"$1\" offers to minimise: $a"
    fi
    return 0
}

# The buttons a title bar draws for a window that offers neither maximise nor
# minimise where it can say so: mutter 43's frames draw only the close button;
# mutter 44 and later have GTK draw them, which honours the close and the
# fixed size but lays out the rest by the desktop's button layout, here GTK's
# own (a minimise, which mutter refuses); KWin draws minimise on every window.
want_buttons=2
if [ "$wm" = mutter ] && [ "$(dpkg-query -W -f '${Version}' mutter 2>/dev/null | cut -d. -f1)" -lt 44 ]; then
    want_buttons=1
fi
# buttons <title>: the marks in the window's title bar right of the widest,
# its title (which KWin centres between the buttons, not on the bar): its
# buttons. (On KWin's Wayland, where the screenshots show the client alone,
# the 24 rows of the title bar just above it.)
buttons() {
    set -- $(where "$1")
    local y0=$(($6 + 4)) y1=$(($2 - 4))
    [ "$wm-$session" = kwin-wayland ] && y0=$(($2 - 28))
    xdotool mousemove 1023 767
    shot "$WORK/buttons.png"
    "$PROBE" marks "$WORK/buttons.png" "$(($5 + 3))" "$y0" "$(($7 - 6))" "$((y1 - y0))" |
        awk '{ first[NR] = $1; if ($2 - $1 > widest) { widest = $2 - $1; end = $2 } }
             END { n = 0; for (i in first) if (first[i] > end) n++; print n }'
}
no_maximise_drawn() {
    local n
    n=$(buttons "$1")
    [ "$n" -eq "$want_buttons" ] ||
        fail "\"$1\" has $n buttons in its title bar, not $want_buttons: a maximise among them?"
}

env DISPLAY="$XD" "$game" >"$WORK/game.log" 2>&1 &
GAME_PID=$!
if [ "$session-$wm" != wayland-kwin ]; then
    timeout 20 env DISPLAY="$XD" xdotool search --sync --onlyvisible --class '^Zumpling$' >/dev/null ||
        fail "no window of the game's class on the display: $(cat "$WORK/game.log")"
fi
sleep 1
set -- $(where Zumpling)
GAME_FRAME="$5 $6 $7 $8"
[ "$3x$4" = 246x335 ] || fail "the window is $3x$4"
PX=$(($1 + 14)) PY=$(($2 + 14)) WX=$1 WY=$2
no_max_or_min Zumpling
no_maximise_drawn Zumpling
echo "window of 246x335 at $1,$2, neither maximise nor minimise offered, $want_buttons buttons drawn: ok"

# The first click selects a group and leaves the window where it was.
click_panel $((18 * 5 + 9)) $((31 + 18 * 6 + 9))
sleep 0.3
[ "$(where Zumpling | cut -d' ' -f1-4)" = "$WX $WY 246 335" ] ||
    fail "the window moved at the first click: $(where Zumpling)"
echo "no jump at the first click: ok"

# The context menu opens over the panel, above the click on 菜单.
xdotool mousemove 1023 767
shot "$WORK/before-menu.png"
click_panel 212 278 3
sleep 0.4
xdotool mousemove 1023 767
shot "$WORK/menu.png"
[ "$("$PROBE" diff "$WORK/before-menu.png" "$WORK/menu.png" "$((PX + 215))" "$((PY + 180))" 60 90)" -gt 1000 ] ||
    fail "no menu above the click"
xdotool key Escape
sleep 0.4
echo "context menu: ok"

# The about box, from the window menu.
click_panel -10 -10 3
xdotool key a
sleep 0.8
centred '关于 Zumpling'
no_max_or_min '关于 Zumpling'
[ "$wm-$session" = kwin-wayland ] || no_maximise_drawn '关于 Zumpling'
shot "$WORK/about.png"
keep_shot "$WORK/about.png" "$wm-$session-about.png"
xdotool key Escape
sleep 0.5
echo "about box: centred on the game, neither maximise nor minimise: ok"

# The new-game question.
title='是否确实要开始新游戏\?'
click_panel 8 278
sleep 0.8
centred "$title"
no_max_or_min "$title"
if [ "$wm-$session" != kwin-wayland ]; then
    # The title bar's text and buttons, on its background, before and after
    # the question is made 200 pixels wider: a whole title gains nothing.
    set -- $(where "$title")
    width=$3
    # (Inside its rounded corners, which show what lies behind.)
    bar() { "$PROBE" ink "$1" "$(($2 + 10))" "$(($3 + 8))" "$(($4 - 20))" "$(($6 - $3 - 8))"; }
    shot "$WORK/question.png"
    keep_shot "$WORK/question.png" "$wm-$session-question.png"
    before=$(bar "$WORK/question.png" "$5" "$6" "$7" "$8" "$2")
    X "$PROBE" widen "$(wid "$title")" 200
    sleep 0.8
    set -- $(where "$title")
    [ "$3" -eq $((width + 200)) ] || fail "the question did not grow from $width: $*"
    shot "$WORK/wider.png"
    keep_shot "$WORK/wider.png" "$wm-$session-wider.png"
    after=$(bar "$WORK/wider.png" "$5" "$6" "$7" "$8" "$2")
    # (Within 2 per cent: the text may land on the pixels a little otherwise;
    # a character more is a tenth of it.)
    change=$((after - before))
    [ "$before" -gt 0 ] && [ $((${change#-} * 50)) -le "$before" ] ||
        fail "the title bar has $before pixels of text and buttons, $after when 200 pixels wider"
fi
xdotool key Escape
sleep 0.5
echo "new-game question: centred on the game, whole title: ok"

# Esc ends the game.
click_panel -10 -10
xdotool key Escape
wait_exit
echo "exit: ok"
