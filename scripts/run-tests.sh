#!/bin/sh
# Runs every test of a build directory through CTest. Tests that need a display
# or a sound server start their own; nothing here depends on the desktop the
# command runs in.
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
# Every test runs once: a failure is the game's to explain. Tests that talk to
# real servers (X, PulseAudio, PipeWire, a compositor) wait for them to answer.
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs" "$@"
