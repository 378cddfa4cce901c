#!/bin/sh
# Runs every test of a build directory through CTest. Tests that need a display
# or a sound server start their own; nothing here depends on the desktop the
# command runs in. A test that leaves a process running fails the run: every
# process the suite starts carries a mark in its environment, and once CTest
# is done none may be left.
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
jobs=$(nproc 2>/dev/null || echo 2)
# Keep the developer's own session out of the tests.
unset DISPLAY WAYLAND_DISPLAY PULSE_SERVER || true
export QT_QPA_PLATFORM=offscreen
here=$(cd "$(dirname "$0")/.." && pwd)
# Leaks are the game's to find, not the system libraries'.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mark="$(hostname 2>/dev/null || echo host).$$.$(date +%s%N)"
export ZUMPLING_TEST_RUN="$mark"

# The processes that carry this run's mark. (The search runs once the mark is
# no longer passed on, so that it does not find itself.)
marked() {
    grep -lzx "ZUMPLING_TEST_RUN=$mark" /proc/[0-9]*/environ 2>/dev/null |
        sed -n 's|^/proc/\([0-9][0-9]*\)/environ$|\1|p' || true
}

# Every test runs once: a failure is the game's to explain. Tests that talk to
# real servers (X, PulseAudio, PipeWire, a compositor) wait for them to answer.
status=0
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs" "$@" || status=$?
unset ZUMPLING_TEST_RUN

# What ends just after its test (a server's last log line, say) has a moment.
tries=0
left=$(marked)
while [ -n "$left" ] && [ $tries -lt 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
    left=$(marked)
done
if [ -n "$left" ]; then
    echo "run-tests.sh: the tests left these processes running:" >&2
    for pid in $left; do
        printf '  %s %s\n' "$pid" "$(cat "/proc/$pid/cmdline" 2>/dev/null | tr '\0' ' ' | cut -c1-160)" >&2
    done
    # shellcheck disable=SC2086
    kill -KILL $left 2>/dev/null || true
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
