#!/bin/bash
# The game on an English desktop, in a real window: the panel's texts and the
# context menu in English, the new-game question under its English title (the
# name of its window; under a window manager, wide enough for the whole title)
# and answered by its buttons' mnemonics, the about box opened and closed by
# the window menus' mnemonics, and a shot of the panel and of the menu kept in
# the folder given, for looking at by hand.
# Usage: english_test.sh <zumpling binary> <probe binary> <folder for the shots>
. "$(dirname "$0")/xsession.sh"
game=$1
PROBE=$2
keep=$3
mkdir -p "$keep"
# The game alone is set to English: the shell and the tools keep their own.
printf '#!/bin/sh\nunset LC_ALL LC_MESSAGES\nLANG=en_US.UTF-8 LANGUAGE=en exec "%s"\n' "$game" >"$WORK/game-en"
chmod +x "$WORK/game-en"
start_x
start_game "$WORK/game-en"
panel_origin

# "Menu" is wider than 菜单: its first letter is drawn where the Chinese
# leaves the feet zone dark, and the click there opens the menu.
shot "$WORK/panel-screen.png"
convert "$WORK/panel-screen.png" -crop "219x308+$PX+$PY" +repage "$WORK/panel.png"
cp "$WORK/panel.png" "$keep/english-panel.png"
keep_shot "$WORK/panel.png" english-panel.png
white() { "$PROBE" count "$WORK/panel-screen.png" $((PX + $1)) $((PY + 272)) "$2" 14 255 255 255; }
[ "$(white 188 6)" -gt 0 ] || fail "no English \"Menu\" at the feet zone's right (x 188 to 194)"
[ "$(white 38 20)" -gt 0 ] || fail "no English \"New game\" past where 新游戏 ends (x 38 to 58)"
echo "English panel: ok"

click_panel 190 278 3
read_popup
[ "$(echo "$MENU_ITEMS" | wc -l)" -eq 8 ] || fail "menu shows $(echo "$MENU_ITEMS" | wc -l) items"
[ "$(menu_marks)" = "1 2 3 " ] || fail "first marks: $(menu_marks)"
cp "$WORK/menu.png" "$keep/english-menu.png"
keep_shot "$WORK/menu.png" english-menu.png
xdotool key Escape
menu_closed
echo "English context menu: ok"

question='^Do you really want to start a new game\?$'
click_panel 50 278
wait_window "$question"
if [ -n "${ZUMPLING_E2E_WM:-}" ]; then
    # Framed by the window manager, the question is wide enough for its whole
    # English title: the text and four title-bar heights, for its icon and
    # buttons.
    framed() { xprop -id "$FOUND" _NET_FRAME_EXTENTS 2>&1 | grep -q ' = '; }
    SAW='xprop -id "$FOUND" _NET_FRAME_EXTENTS' wait_for "the window manager to frame the question" framed
    settle "the question to stay in place" window_geometry "$FOUND"
    bar=$(xprop -id "$FOUND" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | cut -d, -f3 | tr -d ' ')
    need=$(($("$PROBE" titlewidth 'Do you really want to start a new game?') + 4 * bar))
    width=$(echo "$SETTLED" | cut -d' ' -f3)
    [ "$width" -ge "$need" ] || fail "the question is $width pixels wide; its title needs $need"
fi
xdotool windowfocus --sync "$FOUND" key Escape
window_gone "$FOUND" "the new-game question"
echo "English question: ok"

# Its buttons' mnemonics: Alt+N is No, and the board stays; Alt+Y is Yes, and
# a new board is dealt.
shot "$WORK/before-no.png"
cells_changed() { "$PROBE" diff "$WORK/before-no.png" "$1" "$PX" $((PY + 31)) 216 234; }
click_panel 50 278
wait_window "$question"
xdotool windowfocus --sync "$FOUND" key alt+n
window_gone "$FOUND" "the new-game question at Alt+N"
shot "$WORK/after-no.png"
[ "$(cells_changed "$WORK/after-no.png")" -eq 0 ] || fail "Alt+N (&No) dealt a new board"
click_panel 50 278
wait_window "$question"
xdotool windowfocus --sync "$FOUND" key alt+y
window_gone "$FOUND" "the new-game question at Alt+Y"
dealt() { [ "$(cells_changed "$WORK/after-yes.png")" -gt 0 ]; }
SAW='echo "$(cells_changed "$WORK/after-yes.png") pixels of the board changed"' \
    shot_until "$WORK/after-yes.png" "a new board after Alt+Y (&Yes)" dealt
echo "English question's mnemonics: ok"

# The window menus' mnemonics: A in the game's opens the about box (from a
# right press in the game's margin), C in the about box's own closes it.
xdotool mousemove $((WX + 4)) $((WY + 4)) click 3
popup_shown
xdotool key a
menu_closed
wait_window '^About Zumpling$'
about=$FOUND
settle "the about box to stay in place" window_geometry "$about"
set -- $SETTLED
xdotool mousemove $(($1 + 4)) $(($2 + 4)) click 3
popup_shown
xdotool key c
window_gone "$about" "the about box at C (&Close)"
kill -0 "$GAME_PID" || fail "the game ended with its about box"
echo "English window menus' mnemonics: ok"
