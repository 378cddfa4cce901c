#!/bin/bash
# The ways a run ends other than the player's own: no display to open a window
# on, the X server going away under a running game (with its music playing
# too), a hang-up the parent ignored, a termination signal while start-up is
# stuck on the store, and a right-button drag over the menu that must not
# choose 退出.
# Usage: ending_test.sh <zumpling binary>
. "$(dirname "$0")/xsession.sh"
# The game's lines are counted here: no trace of the presses among them.
export QT_LOGGING_RULES="$QT_LOGGING_RULES;zumpling.input=false"
game=$1
store="$XDG_CONFIG_HOME/Zumpling"
# A crash would leave its core here.
cd "$WORK"
ulimit -c unlimited 2>/dev/null || true

# no_core: no core file, and a status that is not a signal's.
no_core() {
    ls "$WORK" | grep -q '^core' && fail "a core file was left: $(ls "$WORK")"
    return 0
}

echo "-- no display to open a window on"
# case: environment, then what the one line must say
while IFS='|' read -r env want; do
    rc=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $env "$game" >"$WORK/out.log" 2>"$WORK/err.log" || rc=$?
    [ "$rc" -eq 1 ] || fail "[$env] exit status $rc: $(cat "$WORK/err.log")"
    [ "$(wc -l <"$WORK/err.log")" -eq 1 ] || fail "[$env] not one line: $(cat "$WORK/err.log")"
    grep -q "^zumpling.app: $want" "$WORK/err.log" || fail "[$env] says: $(cat "$WORK/err.log")"
    [ ! -s "$WORK/out.log" ] || fail "[$env] wrote to standard output"
    no_core
done <<CASES
|No display to open the game's window on
QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=no-such-compositor|Cannot open the game's window
QT_QPA_PLATFORM=xcb DISPLAY=$WORK/no-such-server:0|Cannot open the game's window
CASES
echo ok

echo "-- the X server killed under a running game"
for music in off on; do
    start_x
    if [ "$music" = on ]; then start_pulse; fi
    start_game "$game"
    panel_origin
    if [ "$music" = on ]; then music_on; fi
    click_cell 3 12
    kill_x
    wait_exit 1
    lines=$(grep -c . "$WORK/game.log" || true)
    [ "$lines" -eq 1 ] || fail "music $music: not one line: $(cat "$WORK/game.log")"
    grep -q '^zumpling.app: The connection to the display was lost' "$WORK/game.log" ||
        fail "music $music: says: $(cat "$WORK/game.log")"
    no_core
    if [ "$music" = on ]; then
        "$WITH_PULSE" --stop "$PULSE_DIR" >/dev/null 2>&1 || true
        PULSE_DIR=""
        unset PULSE_SERVER
    fi
    echo "music $music: ok"
done

start_x

echo "-- a hang-up the parent ignored"
rm -rf "$store"
nohup "$game" >"$WORK/game.log" 2>&1 &
GAME_PID=$!
game_wait "the game's window" _find_window --all --class --name '^Zumpling$'
WIN=$FOUND
game_wait "the game's first frame" _first_frame
panel_origin
kill -HUP "$GAME_PID"
# Still ignored, the hang-up is dropped as it comes: nothing of it is left to
# act on later.
hup_ignored() { [ $((0x$(awk '/^SigIgn:/ {print $2}' "/proc/$GAME_PID/status") & 1)) -eq 1 ]; }
hup_ignored || fail "the game no longer ignores hang-ups: $(grep '^Sig' "/proc/$GAME_PID/status")"
# And the game still answers: its menu opens, and closes.
click_panel 212 278 3
popup_shown
xdotool key Escape
menu_closed
kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended on a hang-up it was told to ignore"
kill -TERM "$GAME_PID"
wait_exit
store_has_four_values
echo ok

echo "-- a FIFO in the store's place, then a termination signal"
# A FIFO nobody writes, in the store's place.
rm -rf "$store"
mkdir -p "$store"
mkfifo "$store/registry.reg"
# The store opens only regular files, so the game starts past the FIFO, takes
# the request as any running game does, and never writes over the FIFO.
start_game "$game"
kill -TERM "$GAME_PID"
wait_exit
[ -p "$store/registry.reg" ] || fail "the FIFO in the store's place was replaced"
rm -rf "$store"
echo ok

echo "-- a right-button drag over the menu chooses nothing"
start_game "$game"
panel_origin
# The popup opens at the press with its bottom-left corner there: the move
# up takes the pointer over 退出.
xdotool mousemove $((PX + 212)) $((PY + 278)) mousedown 3
popup_shown
cp "$WORK/menu.png" "$WORK/menu-before.png"
xdotool mousemove $((PX + 222)) $((PY + 268)) mousemove $((PX + 230)) $((PY + 262))
lit() { _popup_picture >/dev/null && ! cmp -s "$WORK/menu.png" "$WORK/menu-before.png"; }
wait_for "退出 to light up under the pointer" lit
xdotool mouseup 3
# Nothing is to change: the screen settles with the popup still up.
shot "$WORK/released.png"
kill -0 "$GAME_PID" 2>/dev/null || fail "the right button chose 退出"
popups=0
for w in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
    [ "$w" = "$WIN" ] && continue
    set -- $(xwininfo -id "$w" | awk '/Width/ {ww=$2} /Height/ {h=$2} END {print ww, h}')
    [ "$1" -lt 600 ] && [ "$2" -lt 600 ] && popups=$((popups + 1))
done
[ "$popups" -ge 1 ] || fail "the popup closed on the right button's release"
xdotool key Escape
menu_closed
xdotool windowfocus --sync "$WIN" key Escape
wait_exit
store_has_four_values
echo ok
