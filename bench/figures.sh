#!/bin/bash
# The game's performance figures, side by side with a bare Qt window, in one run.
#
# Usage: bench/figures.sh [build dir]   (default: build-release, built here in
# Release mode when missing). Needs Xvfb; starts its own display and, for the
# pop's latency, its own sound server (through the sound benchmark).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-release}
if [ ! -x "$build/bench/bench_firstframe" ]; then
    cmake -G Ninja -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build" --parallel "$(nproc)" >/dev/null
fi
work=$(mktemp -d /tmp/zumpling-figures.XXXXXX)
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb
runs=${RUNS:-21}

median() { awk '/^median/ {print}' ; }
echo "== Start-up to the first painted frame, and peak memory (median of $runs runs)"
# The pixel that only a painted frame shows: the game's field border at the
# panel's (0, 24), 14 pixels into the window.
until="--until 14 38 191 205 219"
bare=$("$build/bench/bench_firstframe" $until --runs "$runs" -- "$build/bench/bench_barewindow" | median)
text=$("$build/bench/bench_firstframe" $until --runs "$runs" -- "$build/bench/bench_barewindow" --text | median)
game=$("$build/bench/bench_firstframe" $until --runs "$runs" -- "$build/app/zumpling" | median)
echo "bare Qt window: $bare"
echo "... with a line of Chinese text: $text"
echo "zumpling:       $game"
b_ms=$(echo "$bare" | sed 's/.*frame \([0-9.]*\) ms.*/\1/'); g_ms=$(echo "$game" | sed 's/.*frame \([0-9.]*\) ms.*/\1/')
b_kb=$(echo "$bare" | sed 's/.*peak \([0-9]*\) KiB.*/\1/'); g_kb=$(echo "$game" | sed 's/.*peak \([0-9]*\) KiB.*/\1/')
t_ms=$(echo "$text" | sed 's/.*frame \([0-9.]*\) ms.*/\1/'); t_kb=$(echo "$text" | sed 's/.*peak \([0-9]*\) KiB.*/\1/')
awk -v a="$g_ms" -v b="$b_ms" -v c="$g_kb" -v d="$b_kb" \
    'BEGIN { printf "ratio to the bare window: start-up %.2f x, peak memory %.2f x (goal: within 1.15 x)\n", a / b, c / d }'
awk -v a="$g_ms" -v b="$t_ms" -v c="$g_kb" -v d="$t_kb" \
    'BEGIN { printf "ratio to the window with text: start-up %.2f x, peak memory %.2f x\n", a / b, c / d }'

echo "== CPU time while idling 10 s with the window open"
"$build/bench/bench_firstframe" $until --runs 1 --idle 10 -- "$build/app/zumpling" | grep '^run'

if [ -x "$build/bench/bench_play" ]; then
    echo "== A removal click to a finished frame, its pop included (bench_play, with a sound server)"
    "$here/scripts/with-pulse.sh" "$build/bench/bench_play" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
        grep -E '_median|^Benchmark'
fi
echo "== The pop's latency from PlaySound to its first sample at a null sink (bench_sound)"
cmake --build "$build" --target bench_sound 2>/dev/null | grep -vE '^\[|^ninja' || true
