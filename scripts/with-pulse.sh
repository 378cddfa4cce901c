#!/bin/sh
# A private PulseAudio server with one null sink, for tests and benchmarks that
# play sound without touching the desktop's own server.
#
#   with-pulse.sh <command> [args...]
#       starts a server in a fresh temporary directory, runs the command with
#       the environment below, stops the server and exits with the command's
#       status.
#   with-pulse.sh --start <dir>
#       starts a server in <dir> (created if needed), waits until it answers and
#       prints the environment below, one NAME=value a line. Starting again in the
#       same directory after --stop or --kill brings the server back on the same
#       socket.
#   with-pulse.sh --stop <dir>    stops that server, as a desktop session would
#   with-pulse.sh --kill <dir>    kills it outright, as a crash would
#
# Environment for clients:
#   PULSE_SERVER           unix:<dir>/native
#   PULSE_RUNTIME_PATH     <dir>/runtime
#   PULSE_COOKIE           <dir>/home/.config/pulse/cookie
#   ZUMPLING_PULSE_DIR     <dir>
#   ZUMPLING_PULSE_MONITOR zumpling.monitor (the null sink's monitor source, for parec)
#
# ZUMPLING_PULSE_OWNER, when set to a process id at --start, stops the server
# once that process has ended, should it end without --stop (a test that crashed).
#
# ZUMPLING_PULSE_SINK_FORMAT, when set, gives the null sink's sample format as
# module arguments, for instance "format=u8 rate=22050 channels=1"; a client
# playing exactly that format reaches the monitor sample for sample.
#
# Works as root (CI runs so): the server runs as a per-user instance with its
# home, runtime and state directories inside <dir>.
set -eu

die() {
    echo "with-pulse.sh: $*" >&2
    exit 2
}

client_env() {
    echo "PULSE_SERVER=unix:$1/native"
    echo "PULSE_RUNTIME_PATH=$1/runtime"
    echo "PULSE_COOKIE=$1/home/.config/pulse/cookie"
    echo "ZUMPLING_PULSE_DIR=$1"
    echo "ZUMPLING_PULSE_MONITOR=zumpling.monitor"
}

# A process that has ended but not yet been reaped (the server outlives the
# script that started it) counts as gone.
alive() {
    [ -r "/proc/$1/stat" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ]
}

server_running() {
    [ -f "$1/pid" ] && alive "$(cat "$1/pid")"
}

start_server() {
    dir=$1
    command -v pulseaudio >/dev/null || die "pulseaudio is not installed"
    command -v pactl >/dev/null || die "pactl is not installed"
    mkdir -p "$dir/home" "$dir/runtime" "$dir/state" "$dir/xdg"
    chmod 700 "$dir/runtime" "$dir/xdg"
    server_running "$dir" && die "a server already runs in $dir"
    rm -f "$dir/native" "$dir/pid"
    format=${ZUMPLING_PULSE_SINK_FORMAT:-format=s16le rate=48000 channels=2}
    rate=$(echo "$format" | sed -n 's/.*rate=\([0-9]*\).*/\1/p')
    # The sink keeps its rate whatever its streams play: PulseAudio would move
    # an idle sink to the rate family of a new stream otherwise.
    mkdir -p "$dir/home/.config/pulse"
    cat >"$dir/home/.config/pulse/daemon.conf" <<CONF
default-sample-rate = ${rate:-48000}
alternate-sample-rate = ${rate:-48000}
avoid-resampling = no
CONF
    (
        unset PULSE_SERVER PULSE_SINK PULSE_SOURCE DBUS_SESSION_BUS_ADDRESS
        export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/xdg" XDG_CONFIG_HOME="$dir/home/.config" \
            PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state"
        # shellcheck disable=SC2086 # the format is a list of module arguments
        exec pulseaudio -n --daemonize=no --system=false --use-pid-file=no \
            --exit-idle-time=-1 --realtime=no --high-priority=no \
            --log-target=stderr --log-level=error \
            -L "module-null-sink sink_name=zumpling sink_properties=device.description=Zumpling norewinds=1 $format" \
            -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
            </dev/null >>"$dir/server.log" 2>&1
    ) &
    echo $! >"$dir/pid"
    tries=0
    until PULSE_SERVER="unix:$dir/native" PULSE_COOKIE="$dir/home/.config/pulse/cookie" \
        pactl info >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ] || ! server_running "$dir"; then
            cat "$dir/server.log" >&2 || true
            stop_server "$dir" KILL
            die "the server in $dir did not start"
        fi
        sleep 0.05
    done
    start_keeper "$dir"
    # A test that crashes cannot stop its server: the server then goes with it.
    if [ -n "${ZUMPLING_PULSE_OWNER:-}" ]; then
        (
            while alive "$ZUMPLING_PULSE_OWNER" && server_running "$dir"; do
                sleep 0.5
            done
            alive "$ZUMPLING_PULSE_OWNER" || stop_server "$dir"
        ) </dev/null >/dev/null 2>&1 &
    fi
}

# A null sink renders ahead by as much latency as its clients allow, up to two
# seconds when none asks for less, and a new stream waits behind what it has
# rendered. A quiet recording of the monitor with a short latency, kept for the
# server's life, holds the sink at that latency, as a desktop's sound card
# would be; suspending the sink while it connects drops the long block the
# sink rendered when it was loaded.
start_keeper() {
    dir=$1
    export PULSE_SERVER="unix:$dir/native" PULSE_COOKIE="$dir/home/.config/pulse/cookie"
    pactl suspend-sink zumpling 1
    parec -d zumpling.monitor --latency-msec=10 --fix-format --fix-rate --fix-channels \
        </dev/null >/dev/null 2>>"$dir/server.log" &
    echo $! >"$dir/keeper.pid"
    tries=0
    until [ "$(pactl list short source-outputs | wc -l)" -ge 1 ]; do
        tries=$((tries + 1))
        [ $tries -gt 200 ] && die "the monitor keeper did not connect in $dir"
        sleep 0.02
    done
    pactl suspend-sink zumpling 0
    unset PULSE_SERVER PULSE_COOKIE
}

stop_server() {
    dir=$1
    signal=${2:-TERM}
    if [ -f "$dir/keeper.pid" ]; then
        kill "$(cat "$dir/keeper.pid")" 2>/dev/null || true
        rm -f "$dir/keeper.pid"
    fi
    [ -f "$dir/pid" ] || return 0
    pid=$(cat "$dir/pid")
    kill "-$signal" "$pid" 2>/dev/null || true
    tries=0
    while alive "$pid"; do
        tries=$((tries + 1))
        [ $tries -gt 100 ] && kill -KILL "$pid" 2>/dev/null
        sleep 0.01
    done
    rm -f "$dir/pid"
}

case "${1:-}" in
"")
    die "usage: with-pulse.sh <command> [args...] | --start|--stop|--kill <dir>"
    ;;
--start)
    [ $# -eq 2 ] || die "usage: with-pulse.sh --start <dir>"
    start_server "$2"
    client_env "$2"
    ;;
--stop | --kill)
    [ $# -eq 2 ] || die "usage: with-pulse.sh $1 <dir>"
    if [ "$1" = --kill ]; then stop_server "$2" KILL; else stop_server "$2" TERM; fi
    ;;
*)
    dir=$(mktemp -d "${TMPDIR:-/tmp}/zumpling-pulse.XXXXXX")
    trap 'stop_server "$dir"; rm -rf "$dir"' EXIT
    trap 'exit 130' INT TERM
    start_server "$dir"
    export PULSE_SERVER="unix:$dir/native" PULSE_RUNTIME_PATH="$dir/runtime" \
        PULSE_COOKIE="$dir/home/.config/pulse/cookie" ZUMPLING_PULSE_DIR="$dir" \
        ZUMPLING_PULSE_MONITOR=zumpling.monitor
    status=0
    "$@" || status=$?
    exit $status
    ;;
esac
