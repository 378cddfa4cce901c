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
# (weston logs the protocol it is sent, for the desktop shell's ready below.)
WAYLAND_DEBUG=server start_weston 1 desktop-shell 1000x720
echo "weston $(weston --version 2>&1 | awk '{print $2}')"

wait_for --pid "$WESTON_PID" "$WORK/weston.log" "weston's socket" test -S "$XDG_RUNTIME_DIR/wayland-e2e"
# weston places a new window in the part of the screen that its panel leaves
# free; a window that comes before the panel may be placed under it, its
# title bar and buttons hidden. The game starts once the desktop shell has
# told weston that its panel and background are drawn.
shell_ready() { grep -aqE 'weston_desktop_shell[@#][0-9]+\.desktop_ready\(' "$WORK/weston.log"; }
wait_for --pid "$WESTON_PID" "$WORK/weston.log" "weston's desktop shell ready, its panel up" shell_ready

WAYLAND_DEBUG=1 "$game" >"$WORK/game.log" 2>&1 &
GAME_PID=$!
# The game's window with its title bar, in WHERE: the box of the toolkit's
# frame colour. (weston draws the pointer into the picture: it goes to the
# bottom-right corner of weston's window, where all but its tip falls off,
# and the tip is blacked out.)
where() {
    xdotool mousemove 999 719
    settled_shot "$WORK/where.png"
    mogrify -quality 10 -fill black -draw "rectangle 996,716 1000,720" "$WORK/where.png"
    WHERE=$("$PROBE" bbox "$WORK/where.png" 239 239 239)
}
# logged <pattern>: the game logged a protocol message matching the extended
# regular expression since the mark; wait_logged <what> <pattern> waits for it.
log_mark() { MARK=$(wc -l <"$WORK/game.log"); }
logged() { tail -n +$((MARK + 1)) "$WORK/game.log" | grep -aqE -- "$1"; }
wait_logged() {
    SAW='echo "the protocol since the mark ends: $(tail -n +$((MARK + 1)) "$WORK/game.log" | grep -a "\->\|@\|#" | tail -n 5)"' \
        wait_for --pid "$GAME_PID" "$WORK/game.log" "$1" logged "$2"
}
# wait_pointer <x> <y>: moves the pointer there and waits until the game's
# window has it (the title bar is the toolkit's, on the game's surface).
wait_pointer() {
    log_mark
    xdotool mousemove "$1" "$2"
    wait_logged "the pointer on the game's window at $1,$2" 'wl_pointer[@#][0-9]+\.(enter|motion)\('
}
MARK=0
wait_logged "the game's window configured" '-> xdg_surface[@#][0-9]+\.ack_configure'
framed() { where; set -- $WHERE; [ "$3" -gt 246 ] && [ "$4" -gt 335 ]; }
SAW='echo "the box of the frame colour: $WHERE"' wait_for "the game's framed window on the screen" framed
# weston follows the pointer by how far it moves from where it last entered
# weston's window, and drifts when it never saw it enter: the pointer enters
# from the strip of the X screen below weston's window, once the game's window
# is up; weston then draws it where it entered.
xdotool mousemove 500 740
below() { [ "$(xdotool getmouselocation | cut -d' ' -f1-2)" = "x:500 y:740" ]; }
SAW='xdotool getmouselocation' wait_for "the pointer below weston's window" below
settled_shot "$WORK/outside.png"
xdotool mousemove 500 600
entered() {
    grab "$WORK/entered.png"
    [ "$("$PROBE" diff "$WORK/outside.png" "$WORK/entered.png" 490 590 30 30)" -gt 0 ]
}
wait_for "weston's pointer drawn where it entered, at 500,600" entered
# (The window stands still before the presses.)
where
before=$WHERE
still() { where; [ "$WHERE" = "$before" ] || { before=$WHERE; return 1; }; }
SAW='echo "the window at $WHERE"' wait_for "the game's window standing still" still
keep_shot "$WORK/where.png" maximise-before.png
set -- $before
[ "$3" -gt 246 ] && [ "$4" -gt 335 ] || fail "no framed window of the game on the screen: $before"
# The maximise button: second from the right in the title bar. Each press is
# a set_maximized to weston, and then the window, settled, is where it was.
for press in 1 2 3 4 5; do
    wait_pointer $(($1 + $3 - 40)) $(($2 + 15))
    xdotool click 1
    pressed() { [ "$(grep -ac -- '-> xdg_toplevel[@#][0-9]*\.set_maximized' "$WORK/game.log")" -ge "$press" ]; }
    SAW='echo "$(grep -ac -- "-> xdg_toplevel[@#][0-9]*\.set_maximized" "$WORK/game.log") set_maximized sent: a press missed the button at $before"' \
        wait_for --pid "$GAME_PID" "$WORK/game.log" "press $press to reach weston as set_maximized" pressed
    kill -0 "$GAME_PID" 2>/dev/null ||
        fail "the game ended at press $press: $(grep -a 'error\|lost' "$WORK/game.log" | tail -n 3)"
    where
    [ "$WHERE" = "$before" ] || { keep_shot "$WORK/where.png" maximise-moved.png; fail "the window at $before is at $WHERE after press $press"; }
done
presses=$(grep -ac -- '-> xdg_toplevel[@#][0-9]*\.set_maximized' "$WORK/game.log" || true)
[ "$presses" -eq 5 ] || fail "$presses of 5 presses went to weston as set_maximized: a press missed the button at $before, or the window is held in a maximised state"
echo "5 presses of maximise: the window stays at $before: ok"

# The game still answers: Esc ends it, once a click has given it the keyboard.
wait_pointer $(($1 + $3 / 2)) $(($2 + $4 / 2))
log_mark
xdotool click 1
wait_logged "the click on the game's window" 'wl_pointer[@#][0-9]+\.button\([0-9]+, [0-9]+, 272, 0\)'
keyboard_here() { grep -aE 'wl_keyboard[@#][0-9]+\.(enter|leave)\(' "$WORK/game.log" | tail -n1 | grep -q '\.enter('; }
SAW='grep -aE "wl_keyboard[@#][0-9]+\.(enter|leave)\(" "$WORK/game.log" | tail -n 2' \
    wait_for --pid "$GAME_PID" "$WORK/game.log" "the keyboard on the game's window" keyboard_here
xdotool key Escape
ended() { ! kill -0 "$GAME_PID" 2>/dev/null; }
SAW='tail -n 5 "$WORK/game.log"' wait_for "the game to end at Esc" ended
wait_exit
echo "exit: ok"
