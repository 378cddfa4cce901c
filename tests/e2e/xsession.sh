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
cleanup() {
    [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null || true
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
