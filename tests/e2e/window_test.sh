#!/bin/bash
# The built game in a real X window: its size, the first board, and the keys
# and signal that end it with the scores stored.
# Usage: window_test.sh <zumpling binary>
. "$(dirname "$0")/xsession.sh"
game=$1
start_x

for how in Escape Return TERM; do
    rm -rf "$XDG_CONFIG_HOME/Zumpling"
    start_game "$game"
    geom=$(xwininfo -id "$WIN" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
    [ "$geom" = "246x335" ] || fail "window is $geom"
    if [ "$how" = TERM ]; then
        kill -TERM "$GAME_PID"
    else
        xdotool windowfocus --sync "$WIN" key "$how"
    fi
    wait_exit
    store_has_four_values
    echo "ended by $how: ok"
done
