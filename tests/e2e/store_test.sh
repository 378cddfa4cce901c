#!/bin/bash
# The store in the whole program: a window that exits keeps the best another
# window saved while it ran; a best reached at a game end is in the store at
# once, so the X server killed under the running game afterwards loses nothing
# (how the game then ends is not looked at here).
# Usage: store_test.sh <zumpling binary> <probe binary>
. "$(dirname "$0")/xsession.sh"
game=$1
PROBE=$2
start_x
f="$XDG_CONFIG_HOME/Zumpling/registry.reg"

# This window read 0 everywhere; meanwhile another one stores a best of 1180.
start_game "$game"
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling]\n"MovingTypeMoving"=dword:0000049c\n' >"$f.new"
mv "$f.new" "$f"
xdotool windowfocus --sync "$WIN" key Escape
wait_exit
store_has_four_values
grep -q '^"MovingTypeMoving"=dword:0000049c$' "$f" || fail "the other window's best was lowered: $(cat "$f")"
echo "another window's best kept: ok"

rm -rf "$XDG_CONFIG_HOME/Zumpling"
start_game "$game"
panel_origin
open_menu 3
choose 1 # the flat look, whose colours the probe reads
open_menu 3
choose 5 # 平移

# Play the game to its end: largest group first until the board is dealt anew.
play_to_game_end
echo "a whole game in $MOVES removals"

# The save follows the game-end frame; then the display goes away.
for _ in $(seq 50); do
    grep -q '^"MovingTypeMoving"=dword:0*[1-9a-f]' "$f" 2>/dev/null && break
    sleep 0.1
done
kill -KILL "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=""
for _ in $(seq 100); do
    kill -0 "$GAME_PID" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$GAME_PID" 2>/dev/null && fail "the game outlived its display"
wait "$GAME_PID" || true
GAME_PID=""
store_has_four_values
grep -q '^"MovingTypeMoving"=dword:0*[1-9a-f]' "$f" || fail "the best of the game is lost: $(cat "$f")"
grep -q '^"MovingTypeStardard"=dword:00000000' "$f" || fail "another type's best changed: $(cat "$f")"
echo "best kept with the display killed: ok"
