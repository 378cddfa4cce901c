#!/bin/bash
# The game on GNOME's and KDE's compositors, mutter and KWin, each on X11 or on
# Wayland, nested in the X server: the window keeps its place at the first
# click and offers no maximise, and its title bar draws none; the context menu
# opens; the about box and the new-game question come up centred over the
# game, offer neither maximise nor minimise, the about box's title bar draws no
# maximise, and the question's title bar gains nothing when the question is
# made 200 pixels wider (its title is whole); Esc ends the game. (KWin offers
# to minimise every window, whatever its hints say; on Wayland the test reads
# only the game's title bar's buttons, from screenshots.)
# On GNOME's Wayland the game goes through XWayland; under KWin's it is a
# Wayland client, placed from screenshots.
# Usage: desktop_test.sh <mutter|kwin> <x11|wayland> <zumpling binary> <probe binary>
. "$(dirname "$0")/xsession.sh"
wm=$1
session=$2
game=$3
PROBE=$4
# A compositor that no longer takes the options used here (a later release)
# is skipped, saying so.
skip() {
    echo "SKIP: $*"
    exit 77
}
case "$wm-$session" in
mutter-wayland) mutter --help 2>&1 | grep -q -- '--nested' || skip "this mutter does not run nested" ;;
esac
E2E_NAME="desktop_test-$wm-$session"
start_x 1024x768

XWAYLAND_PID=""
BUS_PID=""
desktop_cleanup() {
    [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null || true
    [ -n "$GAME_PID" ] && wait "$GAME_PID" 2>/dev/null || true
    GAME_PID=""
    # mutter ends its XWayland as it goes; should it not, the server ends here.
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null || true
    [ -n "$WM_PID" ] && wait "$WM_PID" 2>/dev/null || true
    WM_PID=""
    [ -n "$XWAYLAND_PID" ] && kill "$XWAYLAND_PID" 2>/dev/null || true
    [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null || true
    cleanup
}
trap desktop_cleanup EXIT

# The display the game's windows are on (the X server, or mutter's XWayland),
# for the tools that read them; the pointer and keys always go to the X
# server, whose window holds a nested compositor's output at its origin.
XD=$DISPLAY
X() { DISPLAY=$XD "$@"; }
manages() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_wm_check() { wait_for --pid "$WM_PID" "$WORK/wm.log" "$wm to manage the screen" manages; }

# diff_box <a.png> <b.png> <x> <y> <w> <h>: how many pixels of the box differ
# between the shots, by more than the dither that mutter's desktop background
# is redrawn with.
diff_box() { compare -metric AE -fuzz 5% "$1[$5x$6+$3+$4]" "$2[$5x$6+$3+$4]" null: 2>&1 || true; }
# wait_change <what> <before.png> <x> <y> <w> <h> <pixels>: waits until the
# screen differs from <before.png> in more than that many pixels of the box,
# and then until it settles, in $WORK/changed.png.
changed() {
    grab "$WORK/changed.png"
    CHANGED=$(diff_box "$1" "$WORK/changed.png" "$2" "$3" "$4" "$5")
    [ "$CHANGED" -gt "$6" ]
}
wait_change() {
    local what=$1
    shift
    SAW='echo "$CHANGED pixels changed in the box"' wait_for "$what" changed "$@"
    settled_shot "$WORK/changed.png"
}
# wait_back <what> <before.png> <x> <y> <w> <h> <pixels>: waits until the
# screen, settled, differs from <before.png> in that many pixels of the box
# at most.
back() {
    settled_shot "$WORK/back.png"
    CHANGED=$(diff_box "$1" "$WORK/back.png" "$2" "$3" "$4" "$5")
    [ "$CHANGED" -le "$6" ]
}
wait_back() {
    local what=$1
    shift
    SAW='echo "$CHANGED pixels still changed in the box"' wait_for "$what" back "$@"
}
export MUTTER_DEBUG_DUMMY_MODE_SPECS=1024x768
case "$wm-$session" in
mutter-x11)
    mutter --x11 --replace --sm-disable >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    wait_wm_check
    ;;
kwin-x11)
    kwin_x11 --replace >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    wait_wm_check
    ;;
mutter-wayland)
    # mutter on Wayland wants a session bus: one of the test's own.
    start_bus
    mutter --nested --wayland --wayland-display=wayland-e2e --sm-disable >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    xwayland() { XWAYLAND_PID=$(pgrep -P "$WM_PID" -x Xwayland) || return 1; }
    wait_for --pid "$WM_PID" "$WORK/wm.log" "mutter to start XWayland" xwayland
    args=$(tr '\0' '\n' </proc/"$XWAYLAND_PID"/cmdline)
    XD=$(echo "$args" | grep -m1 '^:')
    export XAUTHORITY=$(echo "$args" | grep -A1 -x -- -auth | tail -n1)
    xd_up() { X xprop -root >/dev/null 2>&1; }
    wait_for --pid "$XWAYLAND_PID" "$WORK/wm.log" "XWayland to take clients on $XD" xd_up
    # A GNOME session on Wayland, as the game sees it. Where the game is a
    # native client there (Qt 6.8 and later), gnome_wayland_test.sh follows
    # it; here it goes through XWayland, as a player's QT_QPA_PLATFORM=xcb has it.
    export XDG_CURRENT_DESKTOP=GNOME WAYLAND_DISPLAY=wayland-e2e
    unset QT_QPA_PLATFORM
    [ "$(printf '%s\n' 6.8 "$(pkg-config --modversion Qt6Core)" | sort -V | head -n1)" = 6.8 ] &&
        export QT_QPA_PLATFORM=xcb
    ;;
kwin-wayland)
    # The installed binary carries a file capability that a process in a
    # container may not gain; a plain copy runs.
    cp "$(command -v kwin_wayland)" "$WORK/kwin_wayland"
    "$WORK/kwin_wayland" --help 2>&1 | grep -q -- '--x11-display' ||
        skip "this kwin_wayland does not run in an X server"
    "$WORK/kwin_wayland" --x11-display "$DISPLAY" --socket wayland-e2e --width 1024 --height 768 \
        --no-lockscreen --no-global-shortcuts --no-kactivities >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    wait_for --pid "$WM_PID" "$WORK/wm.log" "kwin_wayland's socket" test -S "$XDG_RUNTIME_DIR/wayland-e2e"
    export WAYLAND_DISPLAY=wayland-e2e QT_QPA_PLATFORM=wayland
    ;;
*) fail "usage: desktop_test.sh <mutter|kwin> <x11|wayland> <zumpling> <probe>" ;;
esac
package=$wm
[ "$wm" = kwin ] && package=kwin-$session
echo "$wm on $session, $package $(dpkg-query -W -f '${Version}' "$package" 2>/dev/null)"

# where <title>: in WHERE, "x y w h" of the game's window of that title and of its frame
# ("fx fy fw fh"), once it stays put; on KWin's Wayland from screenshots: the
# game's window is the box of its background colour in the first shot, a
# dialog the new box of that colour over it (frames as the clients).
where() {
    local g
    if [ "$wm-$session" = kwin-wayland ]; then
        xdotool mousemove 1023 767
        settled_shot "$WORK/where.png"
        if [ "$1" = Zumpling ]; then
            g=$("$PROBE" bbox "$WORK/where.png" 239 239 239)
            cp "$WORK/where.png" "$WORK/game.png"
        else
            g=$("$PROBE" newbbox "$WORK/game.png" "$WORK/where.png" 239 239 239) || fail "no \"$1\" on the screen"
        fi
        WHERE="$g $g"
        return
    fi
    local title=$1
    PLACED_WIN=$(wid "$1") || fail "no window \"$1\""
    # (A window manager still starting on a busy machine frames it a little
    # later, and may move it once more.)
    PLACED="" PLACED_LAST=""
    SAW='echo "the window at $PLACED_LAST, frame extents: $(X xprop -id "$PLACED_WIN" _NET_FRAME_EXTENTS)"' \
        wait_for "\"$title\" framed and standing still" placed
    WHERE=$PLACED
}
# placed: the window's geometry and frame extents, in PLACED, once both are
# set and the geometry reads the same twice.
placed() {
    local g extents
    g=$(X window_geometry "$PLACED_WIN") || return 1
    extents=$(X xprop -id "$PLACED_WIN" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ,)
    [ "$g" = "$PLACED_LAST" ] || { PLACED_LAST=$g; return 1; }
    set -- $g $extents
    [ $# -eq 8 ] || return 1
    PLACED="$1 $2 $3 $4 $(($1 - $5)) $(($2 - $7)) $(($3 + $5 + $6)) $(($4 + $7 + $8))"
}
# shown <title> / wait_shown <title>: a dialog of the game of that title is on
# the screen and, on X11, has the keyboard; on KWin's Wayland a new box of the
# game's background colour over the game's window.
shown() {
    if [ "$wm-$session" = kwin-wayland ]; then
        settled_shot "$WORK/shown.png"
        "$PROBE" newbbox "$WORK/game.png" "$WORK/shown.png" 239 239 239 >/dev/null
    else
        local w
        w=$(wid "$1") && [ "$(X xdotool getactivewindow 2>/dev/null)" = "$w" ]
    fi
}
wait_shown() {
    SAW='echo "windows of the game: $(X xdotool search --onlyvisible --class "^Zumpling\$" getwindowname %@ 2>/dev/null | tr "\n" ,), active: $(X xdotool getactivewindow getwindowname 2>/dev/null)"' \
        wait_for "\"$1\" on the screen with the keyboard" shown "$1"
}
wait_gone() {
    SAW='echo "windows of the game: $(X xdotool search --onlyvisible --class "^Zumpling\$" getwindowname %@ 2>/dev/null | tr "\n" ,)"' \
        wait_for "\"$1\" gone from the screen" gone "$1"
}
gone() {
    if [ "$wm-$session" = kwin-wayland ]; then
        settled_shot "$WORK/shown.png"
        ! "$PROBE" newbbox "$WORK/game.png" "$WORK/shown.png" 239 239 239 >/dev/null
    else
        ! wid "$1" >/dev/null
    fi
}
# game_active: on X11, the game's window has the keyboard again; on KWin's
# Wayland the compositor gives it with the click that comes first.
game_active() {
    [ "$wm-$session" = kwin-wayland ] && return 0
    [ "$(X xdotool getactivewindow 2>/dev/null)" = "$(wid Zumpling)" ]
}
# wid <title>: the game's window of that title. (mutter 44 and later draw X11
# frames in windows of a client of their own, which carry the same title.)
wid() {
    local w
    for w in $(X xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
        X xprop -id "$w" WM_CLASS 2>/dev/null | grep -q '"Zumpling"' && { echo "$w"; return 0; }
    done
    return 1
}
# actions <title>: the actions the window manager offers on the window (X11).
actions() { X xprop -id "$(wid "$1")" _NET_WM_ALLOWED_ACTIONS; }

# centred <title>: the window's frame is centred on the game's, within 2 pixels.
centred() {
    where "$1"
    set -- $WHERE $GAME_FRAME
    local dx=$((($5 + $7 / 2) - ($9 + ${11} / 2))) dy=$((($6 + $8 / 2) - (${10} + ${12} / 2)))
    [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] ||
        fail "frame at $5,$6 ${7}x$8 is not centred on the game's at $GAME_FRAME"
}

no_max_or_min() {
    [ "$session" = x11 ] || [ "$wm" = mutter ] || return 0
    local a
    a=$(actions "$1")
    echo "$a" | grep -qE '_NET_WM_ACTION_(MAXIMIZE|RESIZE)' && fail "\"$1\" offers to maximise or resize: $a"
    # KWin 5.27 offers to minimise any window, whatever its hints say.
    if [ "$wm" = mutter ]; then
        echo "$a" | grep -q '_NET_WM_ACTION_MINIMIZE' && fail "\"$1\" offers to minimise: $a"
    fi
    return 0
}

# The buttons a title bar draws for a window that offers neither maximise nor
# minimise where it can say so: mutter 43's frames draw only the close button;
# mutter 44 and later have GTK draw them, which honours the close and the
# fixed size but lays out the rest by the desktop's button layout, here GTK's
# own (a minimise, which mutter refuses); KWin draws minimise on every window.
want_buttons=2
if [ "$wm" = mutter ] && [ "$(dpkg-query -W -f '${Version}' mutter 2>/dev/null | cut -d. -f1)" -lt 44 ]; then
    want_buttons=1
fi
# buttons <title>: the marks in the window's title bar right of the widest,
# its title (which KWin centres between the buttons, not on the bar): its
# buttons. (On KWin's Wayland, where the screenshots show the client alone,
# the 24 rows of the title bar just above it.)
buttons() {
    local title=$1
    where "$1"
    set -- $WHERE
    local y0=$(($6 + 4)) y1=$(($2 - 4))
    [ "$wm-$session" = kwin-wayland ] && y0=$(($2 - 28))
    xdotool mousemove 1023 767
    BAR="$(($5 + 3)) $y0 $(($7 - 6)) $((y1 - y0))" MARKS=""
    SAW='echo "marks at $BAR: $MARKS"' \
        wait_for "the title bar of \"$title\" drawn with $want_buttons buttons at least" bar_drawn
}
# bar_drawn: the title bar, settled, shows its title and as many buttons as
# it should at least. mutter 44 and later draw a frame in a process of their
# own, which on a busy machine may show the title bar before all its
# buttons; more buttons than that are for the caller to find.
# A mark that touches the box's left or right side is the frame's edge, not a
# button: mutter 44 and later count invisible borders (the frame's shadow) in
# its extents, so that the box reaches past the bar's rounded sides.
bar_drawn() {
    settled_shot "$WORK/buttons.png"
    set -- $BAR
    MARKS=$("$PROBE" marks "$WORK/buttons.png" $BAR |
        awk -v left="$1" -v right="$(($1 + $3 - 1))" '$1 > left && $2 < right')
    [ -n "$MARKS" ] || return 1
    BUTTONS=$(echo "$MARKS" | awk '{ first[NR] = $1; if ($2 - $1 > widest) { widest = $2 - $1; end = $2 } }
             END { n = 0; for (i in first) if (first[i] > end) n++; print n }')
    [ "$BUTTONS" -ge "$want_buttons" ]
}
no_maximise_drawn() {
    buttons "$1"
    [ "$BUTTONS" -eq "$want_buttons" ] ||
        fail "\"$1\" has $BUTTONS buttons in its title bar, not $want_buttons: a maximise among them?"
}

env DISPLAY="$XD" "$game" >"$WORK/game.log" 2>&1 &
GAME_PID=$!
if [ "$session-$wm" != wayland-kwin ]; then
    game_window() { [ -n "$(X xdotool search --onlyvisible --class '^Zumpling$' 2>/dev/null)" ]; }
    wait_for --pid "$GAME_PID" "$WORK/game.log" "a window of the game's class on $XD" game_window
    named() { wid Zumpling >/dev/null; }
    wait_for --pid "$GAME_PID" "$WORK/game.log" "the game's window named Zumpling" named
else
    # The game's window drawn: its background on the screen, settled.
    xdotool mousemove 1023 767
    drawn() {
        settled_shot "$WORK/start.png"
        [ "$("$PROBE" bbox "$WORK/start.png" 239 239 239 | cut -d' ' -f3)" -gt 0 ]
    }
    wait_for --pid "$GAME_PID" "$WORK/game.log" "the game's window drawn on the screen" drawn
fi
where Zumpling
set -- $WHERE
GAME_FRAME="$5 $6 $7 $8"
[ "$3x$4" = 246x335 ] || fail "the window is $3x$4"
no_max_or_min Zumpling
no_maximise_drawn Zumpling
echo "window of 246x335 at $1,$2, neither maximise nor minimise offered, $want_buttons buttons drawn: ok"

# The first click selects a group, which shows, and leaves the window where
# it was. (A ball with no neighbour of its colour is no group, and a click on
# it shows nothing: the click goes to a ball beside one of its colour, found
# from the pixel at the same place in each cell, as the balls of a colour are
# drawn alike in either look.)
# (With the keyboard on the game, so that the click is the game's and not one
# that only activates its window.)
SAW='echo "active: $(X xdotool getactivewindow getwindowname 2>/dev/null)"' \
    wait_for "the game's window to have the keyboard" game_active
# The window's place, once it has the keyboard, is the one every later step
# clicks at; and the board the ball is picked from is the one shown then.
where Zumpling
set -- $WHERE
PX=$(($1 + 14)) PY=$(($2 + 14)) WX=$1 WY=$2
xdotool mousemove 1023 767
settled_shot "$WORK/before-click.png"
set -- $(convert "$WORK/before-click.png" -crop "216x234+$PX+$((PY + 31))" +repage -sample '12x13!' txt:- |
    awk '/^[0-9]/ { split($1, p, /[,:]/); colour[p[1], p[2]] = $3 }
         END { for (r = 0; r < 13; r++) for (c = 0; c < 12; c++) {
                   if (c < 11 && colour[c, r] == colour[c + 1, r]) { print c, r, colour[c, r], "right"; exit }
                   if (r < 12 && colour[c, r] == colour[c, r + 1]) { print c, r, colour[c, r], "below"; exit }
               } }')
[ $# -eq 4 ] || fail "no two balls of a colour side by side on the board"
col=$1 row=$2 colour=$3 beside="the ball right of it"
[ "$4" = right ] || beside="the ball below it"
# (The pointer rests on the ball before the press.)
xdotool mousemove $((PX + 18 * col + 9)) $((PY + 31 + 18 * row + 9))
on_ball() { [ "$(xdotool getmouselocation | cut -d' ' -f1-2)" = "x:$((PX + 18 * col + 9)) y:$((PY + 31 + 18 * row + 9))" ]; }
SAW='xdotool getmouselocation' wait_for "the pointer on the ball" on_ball
# (And the screen settled with it there. mutter on X11 redraws the window's
# frame as the pointer comes into the window; a press on its heels has the
# game paint the selection into the window while mutter draws the frame, and
# mutter 43 may then miss the game's picture, showing the old one until the
# game paints again.)
settled_shot "$WORK/on-ball.png"
clicked=$(date +%T.%3N)
xdotool click 1
# What a failure below says it did and saw, and sets beside how things stand
# then: among them, how much of the game's own picture of its window (as the
# X server holds it, whatever the compositor shows) differs from the screen
# before the click.
active() { echo "$(X xdotool getactivewindow 2>/dev/null) ($(X xdotool getactivewindow getwindowname 2>/dev/null))"; }
FAIL_NOTE="clicked at $clicked on the ball at column $col, row $row (colour $colour, as $beside); the pointer at $(xdotool getmouselocation | cut -d' ' -f1-2) after the click; the game's window $(wid Zumpling || true) at $WX,$WY, the active window $(active)"
FAIL_NOW='where_now'
where_now() {
    local w
    w=$(wid Zumpling) && X import -window "$w" "$WORK/own.png" &&
        convert "$WORK/before-click.png" -crop "246x335+$WX+$WY" +repage "$WORK/before-own.png"
    echo "the game's window at $(X window_geometry "$w" | cut -d" " -f1-2 | tr " " ,)," \
        "the active window $(active), the pointer at $(xdotool getmouselocation | cut -d' ' -f1-2);" \
        "the game's own picture differs from the screen before the click in" \
        "$(compare -metric AE -fuzz 5% "$WORK/own.png" "$WORK/before-own.png" null: 2>&1) pixels"
}
xdotool mousemove 1023 767
wait_change "the group of the ball at column $col, row $row selected at the first click" "$WORK/before-click.png" "$WX" "$WY" 246 335 0
FAIL_NOTE="" FAIL_NOW=""
where Zumpling
[ "$(echo "$WHERE" | cut -d' ' -f1-4)" = "$WX $WY 246 335" ] ||
    fail "the window moved at the first click: $WHERE"
echo "no jump at the first click: ok"

# The context menu opens over the panel, above the click on 菜单, and closes
# at Esc.
cp "$WORK/changed.png" "$WORK/before-menu.png"
click_panel 212 278 3
xdotool mousemove 1023 767
wait_change "the context menu above the click" "$WORK/before-menu.png" "$((PX + 215))" "$((PY + 180))" 60 90 1000
xdotool key Escape
wait_back "the context menu gone at Esc" "$WORK/before-menu.png" "$((PX + 215))" "$((PY + 180))" 60 90 0
echo "context menu: ok"

# The about box, from the window menu.
click_panel -10 -10 3
xdotool mousemove 1023 767
wait_change "the window menu" "$WORK/before-menu.png" 0 0 1024 768 1000
xdotool key a
wait_shown '关于 Zumpling'
centred '关于 Zumpling'
no_max_or_min '关于 Zumpling'
[ "$wm-$session" = kwin-wayland ] || no_maximise_drawn '关于 Zumpling'
settled_shot "$WORK/about.png"
keep_shot "$WORK/about.png" "$wm-$session-about.png"
xdotool key Escape
wait_gone '关于 Zumpling'
echo "about box: centred on the game, neither maximise nor minimise: ok"

# The new-game question.
title='是否确实要开始新游戏\?'
settled_shot "$WORK/before-question.png"
click_panel 8 278
wait_shown "$title"
centred "$title"
no_max_or_min "$title"
if [ "$wm-$session" != kwin-wayland ]; then
    # The title bar's text and buttons, on its background, before and after
    # the question is made 200 pixels wider: a whole title gains nothing.
    where "$title"
    set -- $WHERE
    width=$3
    # (Inside its rounded corners, which show what lies behind.)
    bar() { "$PROBE" ink "$1" "$(($2 + 10))" "$(($3 + 8))" "$(($4 - 20))" "$(($6 - $3 - 8))"; }
    # (Each shot waits for the title bar on the screen: a window manager on a
    # busy machine composites a window, or its new size, a while after the
    # window has it, and the screen stands still meanwhile. Most of the
    # bar's pixels change as it comes, and the strip it gains as it widens.)
    wait_change "the question's title bar drawn" "$WORK/before-question.png" "$5" "$6" "$7" "$(($2 - $6))" \
        $(($7 * ($2 - $6) / 2))
    cp "$WORK/changed.png" "$WORK/question.png"
    keep_shot "$WORK/question.png" "$wm-$session-question.png"
    before=$(bar "$WORK/question.png" "$5" "$6" "$7" "$8" "$2")
    X "$PROBE" widen "$(wid "$title")" 200
    wider() { where "$title"; set -- $WHERE; [ "$3" -eq $((width + 200)) ]; }
    SAW='echo "the question at $WHERE"' wait_for "the question 200 pixels wider than $width" wider
    set -- $WHERE
    wait_change "the question's title bar drawn 200 pixels wider" "$WORK/question.png" "$5" "$6" "$7" "$(($2 - $6))" \
        $((200 * ($2 - $6) / 2))
    cp "$WORK/changed.png" "$WORK/wider.png"
    keep_shot "$WORK/wider.png" "$wm-$session-wider.png"
    after=$(bar "$WORK/wider.png" "$5" "$6" "$7" "$8" "$2")
    # (Within 2 per cent: the text may land on the pixels a little otherwise;
    # a character more is a tenth of it.)
    change=$((after - before))
    [ "$before" -gt 0 ] && [ $((${change#-} * 50)) -le "$before" ] ||
        fail "the title bar has $before pixels of text and buttons, $after when 200 pixels wider"
fi
xdotool key Escape
wait_gone "$title"
echo "new-game question: centred on the game, whole title: ok"

# Esc ends the game.
click_panel -10 -10
SAW='echo "active: $(X xdotool getactivewindow getwindowname 2>/dev/null)"' \
    wait_for "the game's window to have the keyboard" game_active
xdotool key Escape
ended() { ! kill -0 "$GAME_PID" 2>/dev/null; }
SAW='tail -n 5 "$WORK/game.log"' wait_for "the game to end at Esc" ended
wait_exit
echo "exit: ok"
