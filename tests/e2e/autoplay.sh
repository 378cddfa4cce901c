#!/bin/bash
# Plays whole games in a real window, as a player would, for looking at by
# hand (not part of the test run): largest group first, read from screenshots
# of the flat look. With ZUMPLING_E2E_SHOTS naming a folder, each game's last
# screen is kept there.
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
plain() { ! board "$1" | grep -q '[?.]'; }
shot_until "$WORK/p.png" "the flat look, every cell plain" plain "$WORK/p.png"
open_menu 3
choose $((3 + type))
for g in $(seq "$games"); do
    moves=0
    shot "$WORK/p.png"
    while :; do
        set -- $("$PROBE" move "$WORK/p.png" "$PX" "$PY")
        [ "$1" != none ] || fail "no move left on a board still in play"
        BOARD_BEFORE=$(board "$WORK/p.png")
        # Two clicks: the group selected, then removed.
        xdotool mousemove $((PX + 18 * $1 + 9)) $((PY + 31 + 18 * $2 + 9)) click 1 click 1
        moves=$((moves + 1))
        SAW='board "$WORK/p.png"' shot_until "$WORK/p.png" "a board with a move after removal $moves" _moved_on
        if [ "$(board "$WORK/p.png" | grep -c '\.')" -eq 0 ] && echo "$BOARD_BEFORE" | grep -q '\.'; then
            break
        fi
        [ "$moves" -lt "$cap" ] || { echo "game $g: still going after $moves removals"; break; }
    done
    keep_shot "$WORK/p.png" "autoplay-type$type-game$g.png"
    echo "game $g in type $type: $moves removals"
done
xdotool windowfocus --sync "$WIN" key Escape
wait_exit
cat "$XDG_CONFIG_HOME/Zumpling/registry.reg"
