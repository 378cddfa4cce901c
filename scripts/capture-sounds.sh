#!/bin/sh
# Plays the game's two sounds into private sound servers and records what
# reached each null sink, as WAVE files to listen to:
#   capture-sounds.sh <sound_probe> <out-dir>
#   -> <out-dir>/pop.wav         the pop, in its own format (8-bit mono, 22,050 Hz)
#   -> <out-dir>/background.wav  21.5 s of the loop (16-bit stereo, 24,000 Hz),
#                                so that the seam at 19.944 s is in it
# sound_probe is built in tests/sound of the build directory.
set -eu
[ $# -eq 2 ] || { echo "usage: capture-sounds.sh <sound_probe> <out-dir>" >&2; exit 2; }
probe=$1
out=$2
here=$(dirname "$0")
mkdir -p "$out"

record() { # <format> <rate> <channels> <file> <probe args...>
    format=$1 rate=$2 channels=$3 file=$4
    shift 4
    ZUMPLING_PULSE_SINK_FORMAT="format=$format rate=$rate channels=$channels" \
        "$here/with-pulse.sh" sh -c '
            parec -d "$ZUMPLING_PULSE_MONITOR" --format="$1" --rate="$2" --channels="$3" \
                --latency-msec=10 --file-format=wav "$4" &
            recorder=$!
            sleep 0.3
            shift 4
            "$@"
            sleep 0.3
            kill -INT $recorder
            wait $recorder || true
        ' record "$format" "$rate" "$channels" "$file" "$@"
}

record u8 22050 1 "$out/pop.wav" "$probe" play 145 300
record s16le 24000 2 "$out/background.wav" "$probe" play 146 loop 21500
