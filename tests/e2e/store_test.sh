#!/bin/bash
# The store in the whole program: a window that exits keeps the best another
# window saved while it ran; a best reached at a game end is in the store at
# once, so the X server killed under the running game afterwards loses nothing
# (how the game then ends is not looked at here); a store folder removed under
# the running game is made again by the game-end save and by the exit save;
# a quit signal while another window holds the store's lock still ends the
# game within a few seconds, with its best saved; and so does the X server
# going away while that best is held back (with status 1).
# Usage: store_test.sh <zumpling binary> <probe binary>
. "$(dirname "$0")/xsession.sh"
game=$1
PROBE=$2
LOCK_PID=""
trap '[ -n "$LOCK_PID" ] && kill "$LOCK_PID" 2>/dev/null; cleanup' EXIT
start_x
dir="$XDG_CONFIG_HOME/Zumpling"
f="$dir/registry.reg"
section='[HKEY_LOCAL_MACHINE\SOFTWARE\Zumpling]'

# This window read 0 everywhere; meanwhile another one stores a best of 1180.
start_game "$game"
printf 'REGEDIT4\n\n%s\n"MovingTypeMoving"=dword:0000049c\n' "$section" >"$f.new"
mv "$f.new" "$f"
xdotool windowfocus --sync "$WIN" key Escape
wait_exit
store_has_four_values
grep -q '^"MovingTypeMoving"=dword:0000049c$' "$f" || fail "the other window's best was lowered: $(cat "$f")"
echo "another window's best kept: ok"

# flat_moving: the flat look, whose colours the probe reads, and 平移.
flat_moving() {
    panel_origin
    open_menu 3
    choose 1
    SAW='board "$WORK/flat.png"' shot_until "$WORK/flat.png" "the flat look, every cell plain" plain "$WORK/flat.png"
    open_menu 3
    choose 5
}
plain() { ! board "$1" | grep -q '[?.]'; }

# A best of 500 (another type) in the store; the game starts, and a clean-up
# takes the whole folder away under it.
printf 'REGEDIT4\n\n%s\n"MovingTypeStardard"=dword:000001f4\n' "$section" >"$f"
start_game "$game"
rm -rf "$dir"
flat_moving

# Play the game to its end: largest group first until the board is dealt anew.
play_to_game_end
echo "a whole game in $MOVES removals"

# The save follows the game-end frame; then the display goes away.
saved_best() { grep -q '^"MovingTypeMoving"=dword:0*[1-9a-f]' "$f" 2>/dev/null; }
SAW='cat "$f"' game_wait "the game-end save of the best" saved_best
kill_x KILL
SAW='cat "$WORK/game.log"' wait_for "the game to end after its display" _game_ended
wait "$GAME_PID" || true
GAME_PID=""
store_has_four_values
grep -q '^"MovingTypeMoving"=dword:0*[1-9a-f]' "$f" || fail "the best of the game is lost: $(cat "$f")"
grep -q '^"MovingTypeStardard"=dword:000001f4' "$f" || fail "the 500 the game read is lost: $(cat "$f")"
grep -q 'zumpling.store: the store and its folder had gone; made' "$WORK/game.log" ||
    fail "no log line says the store was made again: $(cat "$WORK/game.log")"
echo "best kept with the folder removed and then the display killed: ok"
best=$(grep '^"MovingTypeMoving"=' "$f")

# The folder taken away again, then an exit: the exit save makes it again.
start_x
start_game "$game"
rm -rf "$dir"
xdotool windowfocus --sync "$WIN" key Escape
wait_exit
store_has_four_values
grep -qx "$best" "$f" && grep -q '^"MovingTypeStardard"=dword:000001f4' "$f" ||
    fail "the exit save lost a best: $(cat "$f")"
echo "the exit save made the removed store again: ok"

# hold_lock: another window of the game saving, for as long as the test
# wants: it holds the lock on the store's folder.
hold_lock() {
    (
        exec 9<"$dir" >/dev/null 2>&1
        flock 9
        exec sleep infinity # held until let_go ends it
    ) &
    LOCK_PID=$!
    wait_for --pid "$LOCK_PID" /dev/null "the lock on the store's folder to be held" locked
}
locked() { ! flock -n "$dir" true; }
let_go() {
    kill "$LOCK_PID" 2>/dev/null || true
    wait "$LOCK_PID" 2>/dev/null || true
    LOCK_PID=""
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# How long a quit may take while a save waits for the lock: the rest of the
# lock's 2-second wait, a 1-second look after it and a second for the event
# loop, 4 seconds on an idle machine; the game counts those waits in pauses of
# its own, which a busy machine stretches, so half as much again. The display
# lost: a second more.
quit_ms=6000
lost_ms=7500

# A quit signal while the exit save waits for that lock: the save is made
# (without the lock, after its wait), and the game ends with status 0.
start_game "$game"
hold_lock
xdotool windowfocus --sync "$WIN" key Escape
# The exit save waits for the lock with the folder open.
waits_for_lock() {
    local fd
    for fd in /proc/"$GAME_PID"/fd/*; do
        [ "$(readlink "$fd")" = "$dir" ] && return 0
    done
    return 1
}
game_wait "the exit save to wait for the lock" waits_for_lock
t0=$(now_ms)
kill -TERM "$GAME_PID"
wait_exit
took=$(($(now_ms) - t0))
[ "$took" -lt "$quit_ms" ] || fail "the game took $took ms to end after the signal"
grep -q 'saving without the lock' "$WORK/game.log" || fail "the exit save did not wait: $(cat "$WORK/game.log")"
store_has_four_values
echo "a quit signal while the exit save waits for the lock: ended in $took ms, saved: ok"
let_go

# A game that ends with a new best while the lock is held: the window goes on
# (the save is held back), and a quit signal ends the game with the best saved.
printf 'REGEDIT4\n\n%s\n"MovingTypeStardard"=dword:000001f4\n' "$section" >"$f"
start_game "$game"
flat_moving
hold_lock
play_to_game_end
# The window still answers: a click selects a group.
shot "$WORK/before.png"
set -- $("$PROBE" move "$WORK/before.png" "$PX" "$PY")
click_cell "$1" "$2"
changed() { ! cmp -s "$WORK/before.png" "$1"; }
shot_until "$WORK/after.png" "the window to answer a click" changed "$WORK/after.png"
t0=$(now_ms)
kill -TERM "$GAME_PID"
wait_exit
took=$(($(now_ms) - t0))
[ "$took" -lt "$quit_ms" ] || fail "the game took $took ms to end after the signal"
store_has_four_values
grep -q '^"MovingTypeMoving"=dword:0*[1-9a-f]' "$f" || fail "the game's best is lost: $(cat "$f")"
grep -q '^"MovingTypeStardard"=dword:000001f4' "$f" || fail "the 500 is lost: $(cat "$f")"
echo "a quit signal with a game-end save held back behind the lock: ended in $took ms, saved: ok"
let_go

# A game that ends with a new best while the lock is held, and then the X
# server goes away: the best held back is saved before the game ends, with
# status 1, within the grace of a quit.
printf 'REGEDIT4\n\n%s\n"MovingTypeStardard"=dword:000001f4\n' "$section" >"$f"
start_game "$game"
flat_moving
hold_lock
play_to_game_end
# On a slow machine the held-back save may have gone on without the lock
# before the display went: the path looked at here did not run.
if saved_best; then
    let_go
    echo "SKIP: the held-back best was saved before the display went (a slow machine), so the save held back at the display's loss did not run"
    exit 77
fi
t0=$(now_ms)
kill_x KILL
wait_exit 1
took=$(($(now_ms) - t0))
[ "$took" -lt "$lost_ms" ] || fail "the game took $took ms to end after its display"
grep -q '^"MovingTypeMoving"=dword:0*[1-9a-f]' "$f" || fail "the held-back best is lost: $(cat "$f")"
grep -q '^"MovingTypeStardard"=dword:000001f4' "$f" || fail "the 500 is lost: $(cat "$f")"
echo "the display lost with a game-end save held back behind the lock: ended in $took ms, status 1, saved: ok"
let_go
