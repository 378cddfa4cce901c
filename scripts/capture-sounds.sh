#!/bin/sh
# Plays the game's two sounds into private sound servers and records what
# reached each null sink, as WAVE files to listen to:
#   capture-sounds.sh <sound_probe> <out-dir>
#   -> <out-dir>/pop.wav         the pop, in its own format (8-bit mono, 22,050 Hz)
#   -> <out-dir>/background.wav  21.5 s of the loop (16-bit stereo, 24,000 Hz),
#                                so that the seam at 19.944 s is in it
# sound_probe is built in tests/sound of the build directory.
#
# Each wait (for the recording's first samples, for the probe's stream to
# leave the server, for the sound's tail to reach the file) lasts 30 s at most
# and fails saying what it waited for.
set -eu
[ $# -eq 2 ] || { echo "usage: capture-sounds.sh <sound_probe> <out-dir>" >&2; exit 2; }
probe=$1
out=$2
here=$(dirname "$0")
mkdir -p "$out"

# Runs inside the server's session: records the monitor into <file> while the
# probe plays.
# shellcheck disable=SC2016 # expanded by the inner shell
session='
set -eu
format=$1 rate=$2 channels=$3 file=$4 tenth=$5
shift 5
log=$file.log
size() { stat -c %s "$file" 2>/dev/null || echo 0; }
wait_for() { # <what> <command...>
    what=$1
    shift
    deadline=$(($(date +%s) + 30))
    until "$@"; do
        if ! kill -0 "$recorder" 2>/dev/null || [ "$(date +%s)" -gt "$deadline" ]; then
            echo "capture-sounds.sh: waited in vain for $what ($(size) bytes in $file); parec said:" >&2
            cat "$log" >&2
            exit 2
        fi
        sleep 0.02
    done
}
grown_past() { [ "$(size)" -gt "$1" ]; }
no_streams() { [ -z "$(pactl list short sink-inputs)" ]; }
parec -d "$ZUMPLING_PULSE_MONITOR" --format="$format" --rate="$rate" --channels="$channels" \
    --latency-msec=10 --file-format=wav "$file" 2>"$log" &
recorder=$!
# Samples flow once the file outgrows its header.
wait_for "the first samples of the monitor" grown_past 44
"$@"
wait_for "the stream of the probe to leave the server" no_streams
wait_for "a tenth of a second of the monitor after the sound" grown_past $(($(size) + tenth))
kill -INT "$recorder"
wait "$recorder" || true
rm -f "$log"
'

record() { # <format> <rate> <channels> <file> <probe args...>
    format=$1 rate=$2 channels=$3 file=$4
    shift 4
    bytes=1
    [ "$format" = u8 ] || bytes=2
    ZUMPLING_PULSE_SINK_FORMAT="format=$format rate=$rate channels=$channels" \
        "$here/with-pulse.sh" sh -c "$session" record "$format" "$rate" "$channels" "$file" \
        $((rate * channels * bytes / 10)) "$@"
}

record u8 22050 1 "$out/pop.wav" "$probe" play 145 300
record s16le 24000 2 "$out/background.wav" "$probe" play 146 loop 21500
