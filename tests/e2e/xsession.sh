# Sourced by the end-to-end tests: a private X server and store for one test.
# Provides: $DISPLAY, $XDG_CONFIG_HOME, $WORK, and helpers below. Everything is
# torn down when the test's shell exits.
set -eu
WORK=$(mktemp -d /tmp/zumpling-e2e.XXXXXX)
export XDG_CONFIG_HOME="$WORK/config"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

XVFB_PID=""
GAME_PID=""
PULSE_DIR=""
REC_PID=""
WITH_PULSE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/with-pulse.sh"
cleanup() {
    [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null || true
    [ -n "$REC_PID" ] && kill "$REC_PID" 2>/dev/null || true
    [ -n "$PULSE_DIR" ] && "$WITH_PULSE" --stop "$PULSE_DIR" >/dev/null 2>&1 || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

start_x() {
    exec 5>"$WORK/display"
    Xvfb -displayfd 5 -screen 0 800x600x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$WORK/display" ] && break
        sleep 0.05
    done
    export DISPLAY=":$(head -n1 "$WORK/display")"
}

# start_pulse: a private sound server with a null sink for the game.
start_pulse() {
    PULSE_DIR="$WORK/pulse"
    local line
    while read -r line; do
        export "${line?}"
    done < <(ZUMPLING_PULSE_OWNER=$$ "$WITH_PULSE" --start "$PULSE_DIR")
}
kill_pulse() { "$WITH_PULSE" --kill "$PULSE_DIR" >/dev/null 2>&1 || true; }

# record_start <file> / record_stop: what reaches the null sink, as 8-bit mono
# at 22,050 samples a second (the pop's own format).
record_start() {
    # Short fragments: PipeWire hands a recording nothing for seconds otherwise.
    parec -d "$ZUMPLING_PULSE_MONITOR" --raw --format=u8 --rate=22050 --channels=1 --latency-msec=10 \
        >"$1" 2>/dev/null &
    REC_PID=$!
    sleep 0.3
}
record_stop() {
    sleep 0.4
    kill "$REC_PID" 2>/dev/null || true
    wait "$REC_PID" 2>/dev/null || true
    REC_PID=""
}
# loudness <file>: the recording's largest amplitude, 0 to 1.
loudness() {
    sox -t raw -r 22050 -e unsigned -b 8 -c 1 "$1" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}'
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# start_game <binary>: starts the game and waits for its window; sets $WIN.
start_game() {
    "$1" >"$WORK/game.log" 2>&1 &
    GAME_PID=$!
    WIN=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zumpling$' | head -n1) ||
        fail "no window"
    # Let the first paint land.
    sleep 0.5
}

# wait_exit: waits for the game to end; fails on a non-zero status.
wait_exit() {
    local rc=0
    for _ in $(seq 100); do
        kill -0 "$GAME_PID" 2>/dev/null || break
        sleep 0.1
    done
    wait "$GAME_PID" || rc=$?
    GAME_PID=""
    [ "$rc" -eq 0 ] || fail "exit status $rc"
}

store_has_four_values() {
    local f="$XDG_CONFIG_HOME/Zumpling/registry.reg"
    for name in MovingTypeStardard MovingTypeContinuing MovingTypeMoving MovingTypeBigMoving; do
        grep -q "^\"$name\"=dword:[0-9a-f]\{8\}$" "$f" || fail "store lacks $name: $(cat "$f" 2>&1)"
    done
}

# Screen position of the panel's client area: inside the window, 11 pixels
# of dialog margin and a 3-pixel border.
panel_origin() {
    eval "$(xwininfo -id "$WIN" | awk '/Absolute upper-left X/ {print "WX=" $4} /Absolute upper-left Y/ {print "WY=" $4}')"
    PX=$((WX + 14))
    PY=$((WY + 14))
}

# shot <file>: the whole screen.
# shot <file>: the whole screen, once it has settled (two shots alike), so a
# busy machine that paints late does not fool the test.
shot() {
    sleep 0.1
    import -window root -define png:exclude-chunks=date,time "$1"
    local i
    for i in 1 2 3 4 5 6 7 8; do
        sleep 0.1
        import -window root -define png:exclude-chunks=date,time "$WORK/settle.png"
        if cmp -s "$1" "$WORK/settle.png"; then
            return 0
        fi
        mv "$WORK/settle.png" "$1"
    done
}

# click_panel <x> <y> [button]: a click at a point of the panel. (No --sync:
# xdotool waits for a motion that never comes when the pointer is there already.)
click_panel() {
    xdotool mousemove $((PX + $1)) $((PY + $2)) click "${3:-1}"
    sleep 0.2
}

# click_cell <col> <row>
click_cell() {
    click_panel $((18 * $1 + 9)) $((31 + 18 * $2 + 9))
}

board() { "$PROBE" board "$1" "$PX" "$PY"; }

# open_menu <button>: opens the context menu from the text 菜单 and reads it
# into MENU_ITEMS (lines "y checked enabled") with the popup at MX, MY.
open_menu() {
    click_panel 212 278 "${1:-3}"
    sleep 0.4
    local pop=""
    for w in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
        [ "$w" = "$WIN" ] && continue
        local g
        g=$(xwininfo -id "$w" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width/ {ww=$2} /Height/ {h=$2} END {print x, y, ww, h}')
        set -- $g
        # The popup: not the root window, not the game's window.
        if [ "$3" -lt 600 ] && [ "$4" -lt 600 ]; then
            pop=$w
            MX=$1
            MY=$2
            MW=$3
            MH=$4
        fi
    done
    [ -n "$pop" ] || fail "no popup menu"
    import -window root "$WORK/menu-full.png"
    convert "$WORK/menu-full.png" -crop "${MW}x${MH}+${MX}+${MY}" +repage "$WORK/menu.png"
    MENU_ITEMS=$("$PROBE" menu "$WORK/menu.png")
    [ "$(echo "$MENU_ITEMS" | wc -l)" -eq 8 ] || fail "menu shows $(echo "$MENU_ITEMS" | wc -l) items"
}

# menu_marks: the items (0 to 7) that carry a check mark, on one line.
menu_marks() { echo "$MENU_ITEMS" | awk '$2 == 1 {printf "%d ", NR - 1}'; }
menu_enabled() { echo "$MENU_ITEMS" | awk -v i="$1" 'NR - 1 == i {print $3}'; }

# choose <item>: clicks item 0 (撤销操作) to 7 (退出) of the open menu.
choose() {
    local y
    y=$(echo "$MENU_ITEMS" | awk -v i="$1" 'NR - 1 == i {print $1}')
    xdotool mousemove $((MX + MW / 2)) $((MY + y)) click 1
    sleep 0.3
}
