#!/bin/bash
# The game's performance figures, as ratios to the floors it is measured
# against, from one run.
#
# Usage: bench/figures.sh [build dir]   (default: build-release, configured here
# in Release mode when missing, and brought up to date either way).
# RUNS=N sets the rounds of the start-up comparison (default 21).
# STORE=<file> puts a copy of that file in place as the game's score store
# first (the start-up with a large registry export, say).
#
# Needs Xvfb. Starts its own display and, where there is dbus-run-session, its
# own session bus, as a desktop has one (without it every Qt program spends its
# start asking for one); the sound benchmarks start their own sound servers.
#
# The start-up comparison runs four programs in turn, round after round, so a
# machine whose speed drifts slows them all alike:
#   zumpling   the game
#   bare       a bare Qt window of the game's size
#   text       the same window drawing one line of the game's Chinese text
#   textpulse  the text window linked to the sound library the game plays through
# For each: the time from its start to its mapped window and to its first
# painted frame, and its peak memory one second after that frame (no sound
# has been played). The ratios are medians of the round-by-round ratios.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-release}
runs=${RUNS:-21}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -G Ninja -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" \
    --target zumpling bench_firstframe bench_barewindow bench_barewindow_pulse bench_paint bench_play \
    sound_latency >/dev/null

work=$(mktemp -d /tmp/zumpling-figures.XXXXXX)
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if [ -n "${STORE:-}" ]; then
    mkdir -p "$XDG_CONFIG_HOME/Zumpling"
    cp "$STORE" "$XDG_CONFIG_HOME/Zumpling/registry.reg"
fi
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 5>&-
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb
session=()
command -v dbus-run-session >/dev/null && session=(dbus-run-session --)

bin=$build/bench
# The pixel that only a painted frame shows: the game's field border at the
# panel's (0, 24), 14 pixels into the window; the bare windows fill with it.
until=(--until 14 38 191 205 219)

echo "== Start-up and memory against the floors ($runs rounds, programs in turn)"
"${session[@]}" "$bin/bench_firstframe" "${until[@]}" --runs "$runs" --settle 1 \
    -- zumpling "$build/app/zumpling" \
    -- bare "$bin/bench_barewindow" \
    -- text "$bin/bench_barewindow" --text \
    -- textpulse "$bin/bench_barewindow_pulse" --text 2>/dev/null >"$work/startup" || true
grep -v '^run' "$work/startup"
ratio() { # program, field (mapped | first frame | peak)
    awk -v want="ratio zumpling/$1:" -v field="$2" '
        index($0, want) == 1 { n = split(substr($0, length(want) + 2), parts, ", ")
            for (i = 1; i <= n; i++) if (index(parts[i], field " ") == 1) { sub(field " ", "", parts[i]); print parts[i] } }' \
        "$work/startup"
}
goal() { # label, ratio, bound
    awk -v l="$1" -v r="$2" -v b="$3" 'BEGIN { printf "%-44s %6.3f x  (goal <= %.2f x: %s)\n", l, r, b, (r != "" && r <= b) ? "met" : "not met" }'
}
echo "-- goals"
goal "mapped window / text window" "$(ratio text mapped)" 1.10
goal "first painted frame / text window" "$(ratio text 'first frame')" 1.10
goal "peak memory / text window with sound library" "$(ratio textpulse peak)" 1.05

echo "== CPU time while idling 10 s with the window open (goal: 0)"
"${session[@]}" "$bin/bench_firstframe" "${until[@]}" --runs 1 --idle 10 \
    -- zumpling "$build/app/zumpling" 2>/dev/null | grep '^run'

echo "== One full paint of the panel (bench_paint)"
"$bin/bench_paint" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
    grep -E '_median'
echo "== A removal click to the finished frame, its pop included (bench_play, with a sound server)"
"$here/scripts/with-pulse.sh" "$bin/bench_play" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_median'

echo "== The pop's latency from PlaySound to its first sample at the sound server (bench_sound)"
cmake --build "$build" --target bench_sound 2>&1 | grep -vE "^\[|^ninja" || true
