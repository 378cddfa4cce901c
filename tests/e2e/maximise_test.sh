#!/bin/bash
# The game as a Wayland client of weston's desktop shell, which draws no title
# bars: the toolkit draws its own, with a maximise button that ignores the
# window's fixed size. Pressed again and again, it leaves the window where and
# as it was, and the game goes on: weston, which holds a maximised window to
# the size it offers, never offers one, since the game takes each maximise
# back in the same message as the toolkit's request. The presses are read
# from the game's WAYLAND_DEBUG output (objects are xdg_toplevel@23 in
# libwayland 1.21, xdg_toplevel#23 in 1.23), the window from screenshots.
# Usage: maximise_test.sh <zumpling binary> <probe binary>
. "$(dirname "$0")/xsession.sh"
game=$1
PROBE=$2
start_x 1000x760
start_weston 1 desktop-shell 1000x720
echo "weston $(weston --version 2>&1 | awk '{print $2}')"

WAYLAND_DEBUG=1 "$game" >"$WORK/game.log" 2>&1 &
GAME_PID=$!
# The game's window with its title bar: the box of the toolkit's frame colour.
# (weston draws the pointer into the picture: it goes to the bottom-right
# corner of weston's window, where all but its tip falls off, and the tip is
# blacked out.)
where() {
    xdotool mousemove 999 719
    shot "$WORK/where.png"
    mogrify -fill black -draw "rectangle 996,716 1000,720" "$WORK/where.png"
    "$PROBE" bbox "$WORK/where.png" 239 239 239
}
for _ in $(seq 50); do
    grep -aq -- '-> xdg_surface[@#][0-9]*\.ack_configure' "$WORK/game.log" && break
    sleep 0.1
done
# weston follows the pointer by how far it moves from where it last entered
# weston's window, and drifts when it never saw it enter: the pointer enters
# from the strip of the X screen below weston's window, once the game's window
# is up.
xdotool mousemove 500 740
sleep 0.2
xdotool mousemove 500 600
sleep 0.2
# (The window stands still before the presses.)
before=$(where)
for _ in $(seq 20); do
    sleep 0.3
    now=$(where)
    [ "$now" = "$before" ] && break
    before=$now
done
keep_shot "$WORK/where.png" maximise-before.png
set -- $before
[ "$3" -gt 246 ] && [ "$4" -gt 335 ] || fail "no framed window of the game on the screen: $before"
# The maximise button: second from the right in the title bar.
for press in 1 2 3 4 5; do
    xdotool mousemove $(($1 + $3 - 40)) $(($2 + 15)) sleep 0.1 click 1
    sleep 0.5
    kill -0 "$GAME_PID" 2>/dev/null ||
        fail "the game ended at press $press: $(grep -a 'error\|lost' "$WORK/game.log" | tail -n 3)"
    now=$(where)
    [ "$now" = "$before" ] || { keep_shot "$WORK/where.png" maximise-moved.png; fail "the window at $before is at $now after press $press"; }
done
presses=$(grep -ac -- '-> xdg_toplevel[@#][0-9]*\.set_maximized' "$WORK/game.log" || true)
[ "$presses" -eq 5 ] || fail "$presses of 5 presses went to weston as set_maximized: a press missed the button at $before, or the window is held in a maximised state"
echo "5 presses of maximise: the window stays at $before: ok"

# The game still answers: Esc ends it.
xdotool mousemove $(($1 + $3 / 2)) $(($2 + $4 / 2)) click 1
sleep 0.3
xdotool key Escape
wait_exit
echo "exit: ok"
