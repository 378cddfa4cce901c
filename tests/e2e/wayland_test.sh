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


# wshot <file>: the screen, settled, and in <file>.1x.png the same at one
# screen pixel per logical pixel, for the probe. (weston draws the pointer
# into the picture: it goes to the bottom-right corner first, where all but
# its tip falls off the screen, and the tip is blacked out. Weston 14's
# pointer has light grey edges that the probe would take for the game's
# window.)
wshot() {
    local w=${SCREEN%x*} h=${SCREEN#*x}
    xdotool mousemove $((w - 1)) $((h - 1))
    settled_shot "$1"
    mogrify -quality 10 -fill black -draw "rectangle $((w - 4)),$((h - 4)) $w,$h" "$1"
    convert "$1" -sample "$((100 / S))%" "$1.1x.png"
}
# wait_change <what> <before.png> <x> <y> <w> <h> <pixels>: waits until the
# screen, settled, differs from <before.png> in more than that many pixels of
# the box (in screen pixels); the shot is in $WORK/changed.png.
changed() {
    wshot "$WORK/changed.png"
    CHANGED=$("$PROBE" diff "$1" "$WORK/changed.png" "$2" "$3" "$4" "$5")
    [ "$CHANGED" -gt "$6" ]
}
wait_change() {
    local what=$1
    shift
    SAW='echo "$CHANGED pixels changed in the box"' wait_for "$what" changed "$@"
}
# logged <pattern>: the game logged a protocol message of that pattern since
# the mark. wait_logged <what> <pattern>: waits until it has.
logged() { log_since | grep -aq -- "$1"; }
wait_logged() {
    SAW='echo "the protocol since the mark ends: $(log_since | tail -n 5)"' \
        wait_for --pid "$GAME_PID" "$WORK/game.log" "$1" logged "$2"
}
# surface_titled <title>: the wl_surface of the window that took that title
# since the mark.
surface_titled() {
    log_since | awk -v t="set_title(\"$1\")" '
        match($0, /get_xdg_surface\(new id xdg_surface@[0-9]+, wl_surface@[0-9]+\)/) {
            split(substr($0, RSTART, RLENGTH), a, /[@,)]/)
            surface[a[2]] = a[4]
        }
        match($0, /xdg_surface@[0-9]+\.get_toplevel\(new id xdg_toplevel@[0-9]+\)/) {
            split(substr($0, RSTART, RLENGTH), a, /[@.)]/)
            toplevel[a[4]] = surface[a[2]]
        }
        index($0, t) && match($0, /xdg_toplevel@[0-9]+\./) { id = substr($0, RSTART + 13, RLENGTH - 14) }
        END { if (id != "") print "wl_surface@" toplevel[id] }'
}
# wait_keyboard <what> <surface>: waits until the keyboard enters the surface.
wait_keyboard() { wait_logged "$1" "wl_keyboard@[0-9]*\.enter([0-9]*, $2,"; }
# wait_titled <title>: waits until a window takes that title, and then for
# the keyboard on it: the window is up and takes the keys.
wait_titled() {
    wait_logged "a window titled \"$1\"" "xdg_toplevel@[0-9]*\.set_title(\"$1\")"
    wait_keyboard "the keyboard on \"$1\"" "$(surface_titled "$1")"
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

# A click at a logical point of the game's window. (What it brings is waited
# for after it.)
wclick() { xdotool mousemove $((WX + $1 * S)) $((WY + $2 * S)) click "${3:-1}"; }

# wait_popup: waits until the game has a popup, configured and drawn; sets
# its box in logical pixels (PUX PUY PUW PUH, relative to the game's window)
# and on the screen (MX MY MW MH), with the shot in $WORK/changed.png.
wait_popup() {
    local before=$1
    wait_logged "a popup configured" 'xdg_popup@[0-9]*\.configure('
    set -- $(log_since | grep -a 'xdg_popup@[0-9]*\.configure(' | tail -n1 | sed 's/.*configure(//; s/[,)]//g')
    [ $# -eq 4 ] || fail "no popup: $(log_since | grep -a popup)"
    PUX=$1 PUY=$2 PUW=$3 PUH=$4
    MX=$((WX + $1 * S)) MY=$((WY + $2 * S)) MW=$(($3 * S)) MH=$(($4 * S))
    wait_change "the popup drawn at $MX,$MY" "$before" "$MX" "$MY" "$MW" "$MH" $((MW * MH / 4))
}

for S in 1 2; do
    echo "-- output scale $S"
    rm -rf "$XDG_CONFIG_HOME/Zumpling"
    start_weston "$S"
    wait_for --pid "$WESTON_PID" "$WORK/weston.log" "weston's socket" test -S "$XDG_RUNTIME_DIR/wayland-e2e"
    : >"$WORK/game.log"
    WAYLAND_DEBUG=1 "$game" >>"$WORK/game.log" 2>&1 &
    GAME_PID=$!
    MARK=0
    wait_titled Zumpling
    main=$(wl_log | grep -a 'xdg_toplevel@[0-9]*\.set_title("Zumpling")' | head -n1 | sed 's/.*xdg_toplevel@\([0-9]*\)\..*/\1/')
    main_surface=$(surface_titled Zumpling)
    # The game's window drawn: its background on the screen.
    drawn() { wshot "$WORK/w1.png"; [ "$("$PROBE" bbox "$WORK/w1.png" 239 239 239 | cut -d' ' -f3)" -gt 0 ]; }
    wait_for --pid "$GAME_PID" "$WORK/game.log" "the game's window drawn" drawn

    # The window: 246 x 335 logical pixels, drawn at the output's scale.
    wl_log | grep -aq "xdg_toplevel@$main\.set_min_size(246, 335)" || fail "minimum size"
    wl_log | grep -aq "xdg_toplevel@$main\.set_max_size(246, 335)" || fail "maximum size"
    wl_log | grep -aq 'set_window_geometry(0, 0, 246, 335)' || fail "window geometry"
    # The desktop finds the game's entry, and so its name and icon, by the app id.
    app_id=$(wl_log | grep -a "xdg_toplevel@$main\.set_app_id(" | head -n1 | sed 's/.*set_app_id("\(.*\)").*/\1/')
    [ -f "$entries/$app_id.desktop" ] || fail "no desktop entry for the app id \"$app_id\""
    wl_log | grep -aq "set_buffer_scale($S)" || fail "no buffer at scale $S"
    set -- $("$PROBE" bbox "$WORK/w1.png" 239 239 239)
    [ "$3x$4" = "$((246 * S))x$((335 * S))" ] || fail "the window shows at $3x$4 screen pixels"
    WX=$1 WY=$2
    LX=$((WX / S + 14)) LY=$((WY / S + 14))
    echo "window of 246x335 logical pixels, ${3}x$4 on the screen: ok"

    # The menu: a popup whose bottom-left corner is the right click on 菜单.
    log_mark
    wclick $((14 + 212)) $((14 + 278)) 3
    wait_popup "$WORK/w1.png"
    [ "$PUX" -eq 226 ] && [ $((PUY + PUH)) -eq 292 ] ||
        fail "popup at $PUX,$PUY ${PUW}x$PUH, not above the click at 226,292"
    cp "$WORK/changed.png" "$WORK/menu-full.png"
    keep_shot "$WORK/menu-full.png" "wayland-$S-menu.png"
    convert "$WORK/menu-full.png" -crop "${MW}x${MH}+${MX}+${MY}" +repage -sample "$((100 / S))%" "$WORK/menu.png"
    MENU_ITEMS=$("$PROBE" menu "$WORK/menu.png")
    [ "$(echo "$MENU_ITEMS" | wc -l)" -eq 8 ] || fail "the popup shows $(echo "$MENU_ITEMS" | wc -l) items"
    echo "popup at the click, eight items: ok"
    # 显示3D: the flat look, which the probe reads, once the popup is gone.
    y=$(echo "$MENU_ITEMS" | awk 'NR == 2 {print $1}')
    xdotool mousemove $((MX + MW / 2)) $((MY + y * S)) click 1
    wait_logged "the popup closed" 'xdg_popup@[0-9]*\.destroy()'
    flat() {
        wshot "$WORK/w2.png"
        ! "$PROBE" board "$WORK/w2.png.1x.png" "$LX" "$LY" | grep -q '?'
    }
    SAW='"$PROBE" board "$WORK/w2.png.1x.png" "$LX" "$LY"' wait_for "the board in the flat look" flat

    # A removal: the largest group, two clicks, the first of which shows the
    # group selected; the score changes.
    set -- $("$PROBE" move "$WORK/w2.png.1x.png" "$LX" "$LY")
    [ "$1" != none ] || fail "no move on the board: $("$PROBE" board "$WORK/w2.png.1x.png" "$LX" "$LY")"
    n=$3
    wclick $((14 + 18 * $1 + 9)) $((14 + 31 + 18 * $2 + 9))
    wait_change "the group selected" "$WORK/w2.png" "$WX" "$WY" $((246 * S)) $((335 * S)) 0
    wclick $((14 + 18 * $1 + 9)) $((14 + 31 + 18 * $2 + 9))
    removed() {
        wshot "$WORK/w3.png"
        [ "$("$PROBE" board "$WORK/w3.png.1x.png" "$LX" "$LY" | grep -o '\.' | wc -l)" -gt 0 ]
    }
    SAW='"$PROBE" board "$WORK/w3.png.1x.png" "$LX" "$LY"' wait_for "the group removed" removed
    keep_shot "$WORK/w3.png" "wayland-$S-removed.png"
    [ "$("$PROBE" diff "$WORK/w2.png.1x.png" "$WORK/w3.png.1x.png" "$LX" "$LY" 100 20)" -gt 0 ] ||
        fail "score unchanged"
    empty=$("$PROBE" board "$WORK/w3.png.1x.png" "$LX" "$LY" | grep -o '\.' | wc -l)
    [ "$empty" -eq "$n" ] || fail "$empty cells empty after removing $n"
    echo "removal of $n: ok"

    # The about box, from the system menu: a child of the game's window.
    log_mark
    wclick 4 4 3
    wait_popup "$WORK/w3.png"
    xdotool key a
    wait_titled '关于 Zumpling'
    [ "$(toplevel_parent '关于 Zumpling')" = "xdg_toplevel@$main" ] ||
        fail "the about box is no child of the game's window: $(log_since | grep -a 'xdg_toplevel@')"
    wait_change "the about box drawn" "$WORK/w3.png" 0 0 "${SCREEN%x*}" "${SCREEN#*x}" 1000
    cp "$WORK/changed.png" "$WORK/about.png"
    keep_shot "$WORK/about.png" "wayland-$S-about.png"
    about=$(log_since | grep -a 'xdg_toplevel@[0-9]*\.set_title("关于 Zumpling")' | tail -n1 | sed 's/.*xdg_toplevel@\([0-9]*\)\..*/\1/')
    xdotool key Escape
    wait_logged "the about box closed at Esc" "xdg_toplevel@$about\.destroy()"
    # ... and gone from the screen, which shows the game as before it.
    back() { wshot "$WORK/back.png"; CHANGED=$("$PROBE" diff "$WORK/w3.png" "$WORK/back.png" 0 0 "${SCREEN%x*}" "${SCREEN#*x}"); [ "$CHANGED" -eq 0 ]; }
    SAW='echo "$CHANGED pixels unlike the game before"' wait_for "the about box gone from the screen" back
    echo "about box, child of the game's window: ok"

    # The new-game question: a child of the game's window; No keeps the game.
    log_mark
    wclick $((14 + 8)) $((14 + 278))
    wait_titled '是否确实要开始新游戏?'
    [ "$(toplevel_parent '是否确实要开始新游戏?')" = "xdg_toplevel@$main" ] ||
        fail "the question is no child of the game's window: $(log_since | grep -a 'xdg_toplevel@')"
    wait_change "the question drawn" "$WORK/w3.png" 0 0 "${SCREEN%x*}" "${SCREEN#*x}" 1000
    cp "$WORK/changed.png" "$WORK/question.png"
    keep_shot "$WORK/question.png" "wayland-$S-question.png"
    question=$(log_since | grep -a 'xdg_toplevel@[0-9]*\.set_title("是否确实要开始新游戏?")' | tail -n1 | sed 's/.*xdg_toplevel@\([0-9]*\)\..*/\1/')
    xdotool key Escape
    wait_logged "the question closed at Esc" "xdg_toplevel@$question\.destroy()"
    SAW='echo "$CHANGED pixels unlike the game before"' wait_for "the question gone from the screen" back
    cp "$WORK/back.png" "$WORK/w4.png"
    cp "$WORK/back.png.1x.png" "$WORK/w4.png.1x.png"
    [ "$("$PROBE" board "$WORK/w4.png.1x.png" "$LX" "$LY")" = "$("$PROBE" board "$WORK/w3.png.1x.png" "$LX" "$LY")" ] ||
        fail "No changed the board"
    echo "new-game question, child of the game's window: ok"

    # Esc ends the game with the scores stored. (Weston 10's kiosk shell
    # gives the keyboard back to no one when a child closes, and a click in
    # the margin gives it to the game's window again; weston 14's gives it
    # back to the parent as the child closes, before the click, which then
    # brings no new enter. So the wait is for the keyboard's state once the
    # click has reached the game: its last enter or leave is an enter on the
    # game's window.)
    log_mark
    wclick 4 4
    wait_logged "the click in the margin" 'wl_pointer@[0-9]*\.button([0-9]*, [0-9]*, 272, 0)'
    keyboard_on() { wl_log | grep -a 'wl_keyboard@[0-9]*\.\(enter\|leave\)(' | tail -n1 | grep -aq "\.enter([0-9]*, $1,"; }
    SAW='echo "the last keyboard focus change: $(wl_log | grep -a "wl_keyboard@[0-9]*\.\(enter\|leave\)(" | tail -n1)"' \
        wait_for --pid "$GAME_PID" "$WORK/game.log" "the keyboard back on the game's window" keyboard_on "$main_surface"
    xdotool key Escape
    ended() { ! kill -0 "$GAME_PID" 2>/dev/null; }
    SAW='tail -n 5 "$WORK/game.log"' wait_for "the game to end at Esc" ended
    wait_exit
    store_has_four_values
    echo "exit with the scores stored: ok"
    stop_weston
done
