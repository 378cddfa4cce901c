#!/bin/bash
# Plays whole games in a real window, as a player would, for looking at by
# hand (not part of the test run): largest group first, read from screenshots
# of the flat look.
# Usage: autoplay.sh <zumpling binary> <probe binary> <moving type 0-3> [games] [max removals]
. "$(dirname "$0")/xsession.sh"
game=$1
PROBE=$2
type=$3
games=${4:-2}
cap=${5:-3000}
start_x
start_game "$game"
panel_origin
open_menu 3
choose 1 # the flat look, whose colours are plain
open_menu 3
choose $((3 + type))
for g in $(seq "$games"); do
    moves=0
    shot "$WORK/p.png"
    while :; do
        set -- $("$PROBE" move "$WORK/p.png" "$PX" "$PY")
        [ "$1" != none ] || fail "no move left on a board still in play"
        before=$(board "$WORK/p.png" | grep -o '\.' | wc -l)
        xdotool mousemove $((PX + 18 * $1 + 9)) $((PY + 31 + 18 * $2 + 9)) click 1 sleep 0.05 click 1
        moves=$((moves + 1))
        shot "$WORK/p.png"
        after=$(board "$WORK/p.png" | grep -o '\.' | wc -l)
        if [ "$after" -eq 0 ] && [ "$before" -gt 0 ]; then
            break
        fi
        [ "$moves" -lt "$cap" ] || { echo "game $g: still going after $moves removals"; break; }
    done
    cp "$WORK/p.png" "/tmp/autoplay-type$type-game$g.png"
    echo "game $g in type $type: $moves removals"
done
xdotool windowfocus --sync "$WIN" key Escape
wait_exit
cat "$XDG_CONFIG_HOME/Zumpling/registry.reg"
