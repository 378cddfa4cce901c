#!/bin/bash
# The game on an English desktop, in a real window: the panel's texts and the
# context menu in English, the new-game question under its English title (the
# name of its window), and a shot of the panel and of the menu kept in the
# folder given, for looking at by hand.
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

click_panel 50 278
wait_window '^Do you really want to start a new game\?$'
xdotool windowfocus --sync "$FOUND" key Escape
window_gone "$FOUND" "the new-game question"
echo "English question: ok"
