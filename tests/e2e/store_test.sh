#!/bin/bash
# The store in the whole program: a window that exits keeps the best another
# window saved while it ran; a best reached at a game end is in the store at
# once, so the X server killed under the running game afterwards loses nothing
# (how the game then ends is not looked at here); a store folder removed under
# the running game is made again by the game-end save and by the exit save;
# a quit signal while another window holds the store's lock still ends the
# game within a few seconds, with its best saved beside the store (a pending
# file, which the next save folds in); and so does the X server going away
# once that best is saved so (with status 1).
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
# What a start reads: the store and the pending files beside it.
stored() { cat "$f" "$dir"/registry.reg.pending-* 2>/dev/null; }
stored_has_four_values() {
    for name in MovingTypeStardard MovingTypeContinuing MovingTypeMoving MovingTypeBigMoving; do
        stored | grep -q "^\"$name\"=dword:[0-9a-f]\{8\}$" || fail "store lacks $name: $(stored)"
    done
}
# A save that finds the lock taken waits a frame at most, so a quit takes
# well under a second; these bounds only catch a quit held by the lock (the
# longest wait the store has, for a store it cannot leave a file beside, is
# 2 seconds), with room for a busy machine. The display lost: a second more.
quit_ms=6000
lost_ms=7500

# A quit signal while another window holds that lock: the exit save leaves
# the four beside the store, and the game ends with status 0.
start_game "$game"
hold_lock
t0=$(now_ms)
kill -TERM "$GAME_PID"
wait_exit
took=$(($(now_ms) - t0))
[ "$took" -lt "$quit_ms" ] || fail "the game took $took ms to end after the signal"
ls "$dir"/registry.reg.pending-* >/dev/null 2>&1 || fail "the exit save left no pending file: $(ls -a "$dir")"
stored_has_four_values
echo "a quit signal while another window holds the lock: ended in $took ms, saved: ok"
let_go

# A game that ends with a new best while the lock is held: the window goes on
# (the best waits beside the store), and a quit signal ends the game with the best saved.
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
stored_has_four_values
stored | grep -q '^"MovingTypeMoving"=dword:0*[1-9a-f]' || fail "the game's best is lost: $(stored)"
stored | grep -q '^"MovingTypeStardard"=dword:000001f4' || fail "the 500 is lost: $(stored)"
echo "a quit signal with a game-end save beside the store behind the lock: ended in $took ms, saved: ok"
let_go

# A game that ends with a new best while the lock is held, and then the X
# server goes away: the best, beside the store since the game end, is kept,
# and the game ends with status 1.
rm -f "$dir"/registry.reg.pending-*
printf 'REGEDIT4\n\n%s\n"MovingTypeStardard"=dword:000001f4\n' "$section" >"$f"
start_game "$game"
flat_moving
hold_lock
play_to_game_end
stored_best() { stored | grep -q '^"MovingTypeMoving"=dword:0*[1-9a-f]'; }
SAW=stored game_wait "the game-end best beside the store" stored_best
t0=$(now_ms)
kill_x KILL
wait_exit 1
took=$(($(now_ms) - t0))
[ "$took" -lt "$lost_ms" ] || fail "the game took $took ms to end after its display"
stored | grep -q '^"MovingTypeMoving"=dword:0*[1-9a-f]' || fail "the game-end best is lost: $(stored)"
stored | grep -q '^"MovingTypeStardard"=dword:000001f4' || fail "the 500 is lost: $(stored)"
echo "the display lost with a game-end best beside the store behind the lock: ended in $took ms, status 1, saved: ok"
let_go
