#!/bin/bash
# The game as a native Wayland client of weston, at output scale 1 and 2: its
# window's size in logical pixels, the context menu as a popup whose
# bottom-left corner is the click, a removal that changes the score, the
# about box and the new-game question as children of the game's window, and
# an exit with the scores stored. The protocol is read from the game's
# WAYLAND_DEBUG output, the pictures from screenshots of weston's window.
# Usage: wayland_test.sh <zumpling binary> <probe binary> <desktop entry folder>
. "$(dirname "$0")/xsession.sh"
game=$1
PROBE=$2
entries=$3
start_x 1000x720

# wl_log: the game's log with the protocol messages in one form. libwayland
# 1.23 (Debian 13) names objects xdg_toplevel#23 and prefixes the queue,
# "{Default Queue}"; 1.21 (Debian 12) writes xdg_toplevel@23 and no queue.
wl_log() { sed -e 's/ {[^}]*}  */ /' -e 's/\([a-z_]\)#\([0-9]\)/\1@\2/g' "$WORK/game.log"; }
# log_mark / log_since: the protocol messages since the mark.
log_mark() { MARK=$(wc -l <"$WORK/game.log"); }
log_since() { wl_log | tail -n +$((MARK + 1)) | grep -a ' -> \|^\[.*\] [a-z_]*@[0-9]*\.'; }

# wshot <file>: the screen, and in <file>.1x.png the same at one screen pixel
# per logical pixel, for the probe. (weston draws the pointer into the picture:
# it goes to the bottom-right corner first, where all but its tip falls off the
# screen, and the tip is blacked out. Weston 14's pointer has light grey edges
# that the probe would take for the game's window.)
wshot() {
    local w=${SCREEN%x*} h=${SCREEN#*x}
    xdotool mousemove $((w - 1)) $((h - 1))
    shot "$1"
    mogrify -fill black -draw "rectangle $((w - 4)),$((h - 4)) $w,$h" "$1"
    convert "$1" -sample "$((100 / S))%" "$1.1x.png"
}

# toplevel_parent <title>: the xdg_toplevel that the window of that title set
# as its parent since the mark, or nothing.
toplevel_parent() {
    log_since | awk -v t="set_title(\"$1\")" '
        match($0, /xdg_toplevel@[0-9]+\.set_parent\(xdg_toplevel@[0-9]+\)/) {
            split(substr($0, RSTART, RLENGTH), a, /[@.()]/)
            parent[a[2]] = "xdg_toplevel@" a[5]
        }
        index($0, t) && match($0, /xdg_toplevel@[0-9]+\./) { id = substr($0, RSTART + 13, RLENGTH - 14) }
        END { if (id != "") print parent[id] }'
}

# A click at a logical point of the game's window.
wclick() {
    xdotool mousemove $((WX + $1 * S)) $((WY + $2 * S)) click "${3:-1}"
    sleep 0.3
}

for S in 1 2; do
    echo "-- output scale $S"
    rm -rf "$XDG_CONFIG_HOME/Zumpling"
    start_weston "$S"
    : >"$WORK/game.log"
    WAYLAND_DEBUG=1 "$game" >>"$WORK/game.log" 2>&1 &
    GAME_PID=$!
    for _ in $(seq 100); do
        wl_log | grep -aq 'xdg_toplevel@[0-9]*\.set_title("Zumpling")' && break
        sleep 0.1
    done
    main=$(wl_log | grep -a 'xdg_toplevel@[0-9]*\.set_title("Zumpling")' | head -n1 | sed 's/.*xdg_toplevel@\([0-9]*\)\..*/\1/')
    [ -n "$main" ] || fail "no window: $(tail -n 5 "$WORK/game.log")"
    sleep 1

    # The window: 246 x 335 logical pixels, drawn at the output's scale.
    wl_log | grep -aq "xdg_toplevel@$main\.set_min_size(246, 335)" || fail "minimum size"
    wl_log | grep -aq "xdg_toplevel@$main\.set_max_size(246, 335)" || fail "maximum size"
    wl_log | grep -aq 'set_window_geometry(0, 0, 246, 335)' || fail "window geometry"
    # The desktop finds the game's entry, and so its name and icon, by the app id.
    app_id=$(wl_log | grep -a "xdg_toplevel@$main\.set_app_id(" | head -n1 | sed 's/.*set_app_id("\(.*\)").*/\1/')
    [ -f "$entries/$app_id.desktop" ] || fail "no desktop entry for the app id \"$app_id\""
    wl_log | grep -aq "set_buffer_scale($S)" || fail "no buffer at scale $S"
    wshot "$WORK/w1.png"
    set -- $("$PROBE" bbox "$WORK/w1.png" 239 239 239)
    [ "$3x$4" = "$((246 * S))x$((335 * S))" ] || fail "the window shows at $3x$4 screen pixels"
    WX=$1 WY=$2
    LX=$((WX / S + 14)) LY=$((WY / S + 14))
    echo "window of 246x335 logical pixels, ${3}x$4 on the screen: ok"

    # The menu: a popup whose bottom-left corner is the right click on 菜单.
    log_mark
    wclick $((14 + 212)) $((14 + 278)) 3
    sleep 0.3
    set -- $(log_since | grep -a 'xdg_popup@[0-9]*\.configure(' | tail -n1 | sed 's/.*configure(//; s/[,)]//g')
    [ $# -eq 4 ] || fail "no popup: $(log_since | grep -a popup)"
    [ "$1" -eq 226 ] && [ $(($2 + $4)) -eq 292 ] ||
        fail "popup at $1,$2 ${3}x$4, not above the click at 226,292"
    MX=$((WX + $1 * S)) MY=$((WY + $2 * S)) MW=$(($3 * S)) MH=$(($4 * S))
    wshot "$WORK/menu-full.png"
    keep_shot "$WORK/menu-full.png" "wayland-$S-menu.png"
    convert "$WORK/menu-full.png" -crop "${MW}x${MH}+${MX}+${MY}" +repage -sample "$((100 / S))%" "$WORK/menu.png"
    MENU_ITEMS=$("$PROBE" menu "$WORK/menu.png")
    [ "$(echo "$MENU_ITEMS" | wc -l)" -eq 8 ] || fail "the popup shows $(echo "$MENU_ITEMS" | wc -l) items"
    echo "popup at the click, eight items: ok"
    # 显示3D: the flat look, which the probe reads.
    y=$(echo "$MENU_ITEMS" | awk 'NR == 2 {print $1}')
    xdotool mousemove $((MX + MW / 2)) $((MY + y * S)) click 1
    sleep 0.4

    # A removal: the largest group, two clicks; the score changes.
    wshot "$WORK/w2.png"
    set -- $("$PROBE" move "$WORK/w2.png.1x.png" "$LX" "$LY")
    [ "$1" != none ] || fail "no move on the board: $("$PROBE" board "$WORK/w2.png.1x.png" "$LX" "$LY")"
    n=$3
    wclick $((14 + 18 * $1 + 9)) $((14 + 31 + 18 * $2 + 9))
    wclick $((14 + 18 * $1 + 9)) $((14 + 31 + 18 * $2 + 9))
    wshot "$WORK/w3.png"
    keep_shot "$WORK/w3.png" "wayland-$S-removed.png"
    [ "$("$PROBE" diff "$WORK/w2.png.1x.png" "$WORK/w3.png.1x.png" "$LX" "$LY" 100 20)" -gt 0 ] ||
        fail "score unchanged"
    empty=$("$PROBE" board "$WORK/w3.png.1x.png" "$LX" "$LY" | grep -o '\.' | wc -l)
    [ "$empty" -eq "$n" ] || fail "$empty cells empty after removing $n"
    echo "removal of $n: ok"

    # The about box, from the system menu: a child of the game's window.
    log_mark
    wclick 4 4 3
    xdotool key a
    sleep 0.8
    [ "$(toplevel_parent '关于 Zumpling')" = "xdg_toplevel@$main" ] ||
        fail "the about box is no child of the game's window: $(log_since | grep -a 'xdg_toplevel@')"
    wshot "$WORK/about.png"
    keep_shot "$WORK/about.png" "wayland-$S-about.png"
    xdotool key Escape
    sleep 0.4
    echo "about box, child of the game's window: ok"

    # The new-game question: a child of the game's window; No keeps the game.
    log_mark
    wclick $((14 + 8)) $((14 + 278))
    sleep 0.5
    [ "$(toplevel_parent '是否确实要开始新游戏?')" = "xdg_toplevel@$main" ] ||
        fail "the question is no child of the game's window: $(log_since | grep -a 'xdg_toplevel@')"
    wshot "$WORK/question.png"
    keep_shot "$WORK/question.png" "wayland-$S-question.png"
    xdotool key Escape
    sleep 0.4
    wshot "$WORK/w4.png"
    [ "$("$PROBE" board "$WORK/w4.png.1x.png" "$LX" "$LY")" = "$("$PROBE" board "$WORK/w3.png.1x.png" "$LX" "$LY")" ] ||
        fail "No changed the board"
    echo "new-game question, child of the game's window: ok"

    # Esc ends the game with the scores stored. (The kiosk shell gives the
    # keyboard back to no one when a child closes: a click in the margin
    # gives it to the game's window again.)
    wclick 4 4
    xdotool key Escape
    wait_exit
    store_has_four_values
    echo "exit with the scores stored: ok"
    stop_weston
done
