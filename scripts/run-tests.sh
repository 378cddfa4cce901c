#!/bin/sh
# Runs every test of a build directory through CTest. Tests that need a display
# or a sound server start their own; nothing here depends on the desktop the
# command runs in.
set -eu
build=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)
# Keep the developer's own session out of the tests.
unset DISPLAY WAYLAND_DISPLAY PULSE_SERVER || true
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs"
