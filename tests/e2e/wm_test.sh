#!/bin/bash
# The game's window on a desktop with a window manager (openbox): a fixed-size
# window titled "Zumpling" with the game's icon and the class that the desktop
# entry names; the menu opens above the click; the window menu takes a choice
# from the right button; the about box and the new-game question belong to the
# game's window and are centred on it, the question wide enough for its whole
# title; a close from the window manager ends the game with the scores stored,
# and a close of the about box leaves the game running.
# Usage: wm_test.sh <zumpling binary> <probe binary> <icon png> <desktop entry>
. "$(dirname "$0")/xsession.sh"
game=$1
PROBE=$2
icon=$3
entry=$4
export ZUMPLING_E2E_WM=openbox
start_x
start_game "$game"
panel_origin

prop() { xprop -id "$1" "$2" 2>&1; }
framed() { prop "$1" _NET_FRAME_EXTENTS | grep -q ' = '; }

# wm_round_trip: returns once openbox has handled every request sent to it
# before: it takes them in turn, and one more (the window kept above others,
# then not) shows in the window's state once handled.
wm_round_trip() {
    wmctrl -i -r "$WIN" -b add,above
    wait_for "openbox to keep the window above" above
    wmctrl -i -r "$WIN" -b remove,above
    wait_for "openbox to let the window be" not_above
}
above() { prop "$WIN" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
not_above() { ! above; }

# The window itself.
prop "$WIN" WM_CLASS | grep -qx 'WM_CLASS(STRING) = "zumpling", "Zumpling"' ||
    fail "class: $(prop "$WIN" WM_CLASS)"
wmclass=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ "$wmclass" = zumpling ] || fail "the desktop entry names the class $wmclass"
prop "$WIN" _NET_WM_NAME | grep -qx '_NET_WM_NAME(UTF8_STRING) = "Zumpling"' ||
    fail "title: $(prop "$WIN" _NET_WM_NAME)"
prop "$WIN" _NET_WM_WINDOW_TYPE | grep -q '= _NET_WM_WINDOW_TYPE_NORMAL$' ||
    fail "type: $(prop "$WIN" _NET_WM_WINDOW_TYPE)"
prop "$WIN" WM_TRANSIENT_FOR | grep -q 'not found' || fail "the game's window is owned"
hints=$(prop "$WIN" WM_NORMAL_HINTS)
echo "$hints" | grep -q 'minimum size: 246 by 335' || fail "size hints: $hints"
echo "$hints" | grep -q 'maximum size: 246 by 335' || fail "size hints: $hints"
# Motif hints: functions (the second field) without minimise (8) or maximise (16).
motif=$(prop "$WIN" _MOTIF_WM_HINTS | sed -n 's/.* = //p' | tr -d ' ')
[ $(($(echo "$motif" | cut -d, -f2) & 0x18)) -eq 0 ] || fail "Motif hints offer to minimise or maximise: $motif"
actions=$(prop "$WIN" _NET_WM_ALLOWED_ACTIONS)
echo "$actions" | grep -q '_NET_WM_ACTION_CLOSE' || fail "no close offered: $actions"
echo "$actions" | grep -qE '_NET_WM_ACTION_(RESIZE|MAXIMIZE)' && fail "resizing offered: $actions"
xprop -id "$WIN" -notype -f _NET_WM_ICON 32c ' = $0+\n' _NET_WM_ICON >"$WORK/icon.txt"
[ "$("$PROBE" icon "$WORK/icon.txt" "$icon")" = same ] ||
    fail "window icon: $("$PROBE" icon "$WORK/icon.txt" "$icon")"
# Asked to maximise and to grow, it keeps its size.
wmctrl -i -r "$WIN" -b add,maximized_vert,maximized_horz
xdotool windowsize "$WIN" 500 500
wm_round_trip
settle "the game's window to keep a size" window_geometry "$WIN"
set -- $SETTLED
[ "$3x$4" = 246x335 ] || fail "the window became $3x$4"
echo "window: class, title, icon, fixed size: ok"

# The context menu opens with its bottom-left corner at the click on 菜单.
open_menu 3
[ "$MX" -eq $((PX + 212)) ] && [ $((MY + MH)) -eq $((PY + 278)) ] ||
    fail "menu at $MX,$MY ${MW}x$MH for a click at $((PX + 212)),$((PY + 278))"
xdotool key Escape
menu_closed
echo "context menu above the click: ok"

# owned_window <title>: the game's window of that title, once shown, in
# $OWNED, checked to be a dialog owned by the game's window and centred on it.
owned_window() {
    wait_window "$1"
    OWNED=$FOUND
    prop "$OWNED" WM_CLASS | grep -qx 'WM_CLASS(STRING) = "zumpling", "Zumpling"' ||
        fail "\"$1\" has the class $(prop "$OWNED" WM_CLASS)"
    # Framed by openbox, and placed (the game places its dialogs itself).
    SAW='prop "$OWNED" _NET_FRAME_EXTENTS' wait_for "openbox to frame \"$1\"" framed "$OWNED"
    settle "\"$1\" to stay in place" window_geometry "$OWNED"
    prop "$OWNED" WM_TRANSIENT_FOR | grep -qx "WM_TRANSIENT_FOR(WINDOW): window id # $(printf '0x%x' "$WIN")" ||
        fail "\"$1\" is not owned by the game's window: $(prop "$OWNED" WM_TRANSIENT_FOR)"
    prop "$OWNED" _NET_WM_WINDOW_TYPE | grep -q '= _NET_WM_WINDOW_TYPE_DIALOG' ||
        fail "\"$1\" is no dialog: $(prop "$OWNED" _NET_WM_WINDOW_TYPE)"
    set -- $(window_geometry "$WIN") $(window_geometry "$OWNED")
    local dx=$((($1 + $3 / 2) - ($5 + $7 / 2))) dy=$((($2 + $4 / 2) - ($6 + $8 / 2)))
    # Within a title bar's height of the centre: the frames are centred.
    [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 24 ] ||
        fail "\"$1\" at $5,$6 ${7}x$8 is not centred on the game's window at $1,$2 ${3}x$4"
}

# The about box, from the window menu (a right press in the dialog's margin),
# chosen with the right button as on any desktop: the press dragged onto
# 关于 Zumpling and let go there.
xdotool mousemove $((WX + 4)) $((WY + 4)) mousedown 3
read_popup
[ "$(echo "$MENU_ITEMS" | wc -l)" -eq 2 ] || fail "the window menu shows $(echo "$MENU_ITEMS" | wc -l) items"
cp "$WORK/menu.png" "$WORK/menu-before.png"
xdotool mousemove $((MX + MW / 2)) $((MY + $(echo "$MENU_ITEMS" | awk 'NR == 2 {print $1}')))
# The item under the pointer lights up.
lit() { _popup_picture >/dev/null && ! cmp -s "$WORK/menu.png" "$WORK/menu-before.png"; }
wait_for "关于 Zumpling to light up under the pointer" lit
xdotool mouseup 3
owned_window '^关于 Zumpling$'
shot "$WORK/about.png"
keep_shot "$WORK/about.png" wm-about.png
# Closed by the window manager, it leaves the game running.
wmctrl -i -c "$OWNED"
window_gone "$OWNED" "the about box"
[ -z "$(xdotool search --onlyvisible --name '^关于 Zumpling$')" ] || fail "the about box stays"
# The game still answers: the new-game question below comes up.
kill -0 "$GAME_PID" || fail "the game ended with its about box"
echo "about box: owned, centred, closed by the window manager: ok"

# The new-game question, wide enough for the frame to show its whole title: the
# title's text and four of the frame's title-bar heights, for its icon and buttons.
click_panel 8 278
owned_window '^是否确实要开始新游戏\?$'
bar=$(prop "$OWNED" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | cut -d, -f3 | tr -d ' ')
need=$(($("$PROBE" titlewidth '是否确实要开始新游戏?') + 4 * bar))
width=$(window_geometry "$OWNED" | cut -d' ' -f3)
[ "$width" -ge "$need" ] || fail "the question is $width pixels wide; its title needs $need"
shot "$WORK/question.png"
keep_shot "$WORK/question.png" wm-question.png
xdotool windowfocus --sync "$OWNED" key Escape
window_gone "$OWNED" "the new-game question"
# The game still answers: its menu opens, and closes.
open_menu 3
xdotool key Escape
menu_closed
kill -0 "$GAME_PID" || fail "the game ended with its question"
echo "new-game question: owned, centred, $width pixels wide for a title that needs $need: ok"

# A close from the window manager (WM_DELETE_WINDOW) ends the game like Esc.
# (The scores reach the store only when the game ends.)
! grep -q MovingType "$XDG_CONFIG_HOME/Zumpling/registry.reg" 2>/dev/null || fail "scores stored before the end"
prop "$WIN" WM_PROTOCOLS | grep -q WM_DELETE_WINDOW || fail "no WM_DELETE_WINDOW"
wmctrl -i -c "$WIN"
wait_exit
store_has_four_values
echo "closed by the window manager, scores stored: ok"
