#!/bin/bash
# A player's session in a real window, read back from screenshots: the first
# board in 3D, the menu and its marks, the flat look, selecting and removing a
# group, undo, the moving types, the new-game question, a whole game to its
# end, and the best score after the next start.
# Usage: play_test.sh <zumpling binary> <probe binary>
. "$(dirname "$0")/xsession.sh"
game=$1
PROBE=$2
start_x
start_pulse
start_game "$game"
panel_origin

# The first board, in the 3D look: no cell shows a plain flat colour.
shot "$WORK/s1.png"
[ "$(board "$WORK/s1.png" | grep -o '?' | wc -l)" -eq 156 ] || fail "first board not in 3D: $(board "$WORK/s1.png")"
echo "first board in 3D: ok"

# The menu opens with a right click on 菜单: 显示3D, 关闭背景声音 and 移动 are
# checked, undo is disabled.
open_menu 3
[ "$(menu_marks)" = "1 2 3 " ] || fail "first marks: $(menu_marks)"
[ "$(menu_enabled 0)" = 0 ] || fail "undo enabled with nothing to undo"
choose 1
plain() { ! board "$1" | grep -q '[?.]'; }
SAW='board "$WORK/s2.png"' shot_until "$WORK/s2.png" "the flat look, every cell plain" plain "$WORK/s2.png"
b0=$(board "$WORK/s2.png")
echo "flat look after 显示3D: ok"

# Select the largest group: its outline is black, its badge yellow.
set -- $("$PROBE" move "$WORK/s2.png" "$PX" "$PY")
[ "$1" != none ] || fail "no move on the first board"
col=$1 row=$2 n=$3
[ "$("$PROBE" count "$WORK/s2.png" "$PX" $((PY + 24)) 219 248 0 0 0)" -eq 0 ] || fail "black before any selection"
click_cell "$col" "$row"
black() { "$PROBE" count "$1" "$PX" $((PY + 24)) 219 248 0 0 0; }
outlined() { [ "$(black "$1")" -gt $((n * 8)) ]; }
SAW='echo "$(black "$WORK/s3.png") black pixels"' shot_until "$WORK/s3.png" "the group's outline" outlined "$WORK/s3.png"
echo "group of $n at ($col, $row) outlined: ok"

# Remove it: the pop reaches the sound server, the score changes and n cells
# become empty.
record_start "$WORK/pop.raw"
click_cell "$col" "$row"
record_stop
awk -v a="$(loudness "$WORK/pop.raw")" 'BEGIN { exit !(a > 0.2) }' ||
    fail "no pop at the sound server (loudest $(loudness "$WORK/pop.raw"))"
empties() { board "$1" | grep -o '\.' | wc -l; }
removed() { [ "$(empties "$1")" -ne 0 ]; }
SAW='board "$WORK/s4.png"' shot_until "$WORK/s4.png" "the group removed" removed "$WORK/s4.png"
[ "$("$PROBE" diff "$WORK/s3.png" "$WORK/s4.png" "$PX" "$PY" 100 20)" -gt 0 ] || fail "score unchanged"
empty=$(empties "$WORK/s4.png")
[ "$empty" -eq "$n" ] || fail "$empty cells empty after removing $n"
echo "removal with its pop: ok"

# Undo brings the group back, unselected; the menu now allows it.
open_menu 1
[ "$(menu_enabled 0)" = 1 ] || fail "undo disabled after a removal"
choose 0
is_b0() { [ "$(board "$1")" = "$b0" ]; }
SAW='board "$WORK/s5.png"' shot_until "$WORK/s5.png" "undo to restore the board" is_b0 "$WORK/s5.png"
[ "$("$PROBE" count "$WORK/s5.png" "$PX" $((PY + 24)) 219 248 0 0 0)" -eq 0 ] || fail "outline after undo"
echo "undo: ok"

# The moving type: 平移, marked at the next opening, and played: bubbles slide right.
open_menu 3
choose 5
open_menu 3
[ "$(menu_marks)" = "2 5 " ] || fail "marks after 平移: $(menu_marks)"
xdotool key Escape
menu_closed

# 新游戏 asks: No keeps the board, Yes deals a new one.
click_panel 8 278
wait_window '^是否确实要开始新游戏\?$'
xdotool windowfocus --sync "$FOUND" key Escape
window_gone "$FOUND" "the new-game question"
shot "$WORK/s6.png"
[ "$(board "$WORK/s6.png")" = "$b0" ] || fail "No changed the board"
click_panel 8 278
wait_window '^是否确实要开始新游戏\?$'
xdotool windowfocus --sync "$FOUND" key Return
window_gone "$FOUND" "the new-game question"
not_b0() { ! is_b0 "$1"; }
SAW='board "$WORK/s7.png"' shot_until "$WORK/s7.png" "Yes to deal a new board" not_b0 "$WORK/s7.png"
echo "new-game question: ok"

# Play the game to its end in 平移: largest group first until the board is
# dealt anew.
play_to_game_end
echo "whole game in $MOVES removals: ok"

xdotool windowfocus --sync "$WIN" key Escape
wait_exit
store_has_four_values
grep -q '^"MovingTypeMoving"=dword:0*[1-9a-f]' "$XDG_CONFIG_HOME/Zumpling/registry.reg" ||
    fail "no best score for 平移: $(cat "$XDG_CONFIG_HOME/Zumpling/registry.reg")"
grep -q '^"MovingTypeStardard"=dword:00000000' "$XDG_CONFIG_HOME/Zumpling/registry.reg" ||
    fail "another type's best changed"

# The next start shows it... for 平移 only, once chosen again.
start_game "$game"
panel_origin
shot "$WORK/t1.png"
open_menu 3
choose 5
click_panel 100 150 # any repaint shows the chosen type's best
best_shown() { [ "$("$PROBE" diff "$WORK/t1.png" "$1" $((PX + 120)) "$PY" 99 20)" -gt 0 ]; }
shot_until "$WORK/t2.png" "the best score of 平移 shown after the restart" best_shown "$WORK/t2.png"
xdotool windowfocus --sync "$WIN" key Escape
wait_exit
echo "best score kept across runs: ok"
