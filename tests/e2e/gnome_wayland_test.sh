#!/bin/bash
# The game in a GNOME session on Wayland: mutter nested in the X server, with
# XDG_CURRENT_DESKTOP=GNOME and WAYLAND_DISPLAY set.
#  1. DISPLAY names no X server: the game says so in one line, its window
#     shows all the same as a native Wayland client, and a game plays to its
#     end; Esc ends it with the scores stored.
#  2. DISPLAY names mutter's XWayland: the game goes through it.
# The pointer and keys go to the X server, whose window holds mutter's output
# at its origin; a native window is found in screenshots.
# Usage: gnome_wayland_test.sh <zumpling binary> <probe binary>
. "$(dirname "$0")/xsession.sh"
game=$1
PROBE=$2
start_x 1024x768

BUS_PID=""
gnome_cleanup() {
    [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null || true
    [ -n "$GAME_PID" ] && wait "$GAME_PID" 2>/dev/null || true
    GAME_PID=""
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null || true
    [ -n "$WM_PID" ] && wait "$WM_PID" 2>/dev/null || true
    WM_PID=""
    [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null || true
    cleanup
}
trap gnome_cleanup EXIT

# mutter on Wayland wants a session bus: one of the test's own.
dbus-daemon --session --nofork --address="unix:path=$WORK/bus" >"$WORK/dbus.log" 2>&1 &
BUS_PID=$!
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/bus"
wait_for --pid "$BUS_PID" "$WORK/dbus.log" "the session bus" test -S "$WORK/bus"
export MUTTER_DEBUG_DUMMY_MODE_SPECS=1024x768
mutter --nested --wayland --wayland-display=wayland-e2e --sm-disable >"$WORK/wm.log" 2>&1 &
WM_PID=$!
wait_for --pid "$WM_PID" "$WORK/wm.log" "mutter's Wayland display" test -S "$XDG_RUNTIME_DIR/wayland-e2e"
export XDG_CURRENT_DESKTOP=GNOME WAYLAND_DISPLAY=wayland-e2e
unset QT_QPA_PLATFORM
echo "mutter $(dpkg-query -W -f '${Version}' mutter 2>/dev/null), Qt $(pkg-config --modversion Qt6Core)"

# The traces that say which platform the game took.
export QT_LOGGING_RULES='zumpling.app.debug=true'
platform_line() { grep -aq "the game's windows are on the platform \"[a-z]*\"" "$WORK/game.log"; }
platform() { grep -ao "the game's windows are on the platform \"[a-z]*\"" "$WORK/game.log" | sed 's/.*"\(.*\)"/\1/'; }

# A copy of shot that first takes the pointer, which mutter draws into its
# output, off the board to the screen's corner.
eval "screen_shot() $(declare -f shot | tail -n +2)"
shot() {
    xdotool mousemove 1023 767
    screen_shot "$@"
}

# native_window: the game's window of 246x335, from a screenshot: the box of
# its background colour, which holds the title bar the toolkit draws over
# the window, as wide on the sides as below it. Sets WX, WY, PX, PY.
native_window() {
    shot "$WORK/native.png"
    set -- $("$PROBE" bbox "$WORK/native.png" 239 239 239)
    [ "$3" -ge 246 ] && [ "$4" -ge 335 ] || return 1
    local side=$((($3 - 246) / 2))
    WX=$(($1 + side)) WY=$(($2 + $4 - side - 335))
    PX=$((WX + 14)) PY=$((WY + 14))
}

# A display number no X server has.
dead=99
while [ -e "/tmp/.X11-unix/X$dead" ] || [ -e "/tmp/.X$dead-lock" ]; do dead=$((dead + 1)); done

echo "-- DISPLAY=:$dead, which names no X server"
env DISPLAY=":$dead" "$game" >"$WORK/game.log" 2>&1 &
GAME_PID=$!
wait_for --pid "$GAME_PID" "$WORK/game.log" "the game to take a platform" platform_line
[ "$(platform)" = wayland ] || fail "the game's windows went to $(platform), not to Wayland"
# One line says why it is on Wayland, in place of the toolkit's complaints
# about X11.
grep -q "zumpling.app: DISPLAY=:$dead names no X server that answers; the game's windows are on Wayland.$" \
    "$WORK/game.log" || fail "no line says why the game is on Wayland: $(cat "$WORK/game.log")"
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
full_flat_board() {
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
qt=$(pkg-config --modversion Qt6Core)
: >"$WORK/game.log"
env DISPLAY="$XD" "$game" >"$WORK/game.log" 2>&1 &
GAME_PID=$!
wait_for --pid "$GAME_PID" "$WORK/game.log" "the game to take a platform" platform_line
want=xcb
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
