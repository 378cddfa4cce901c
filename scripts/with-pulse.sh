#!/bin/sh
# A private sound server with one null sink, for tests and benchmarks that play
# sound without touching the desktop's own server: PulseAudio, or PipeWire with
# wireplumber and pipewire-pulse, as Debian's desktops run it.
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
# ZUMPLING_SOUND_SERVER picks the server: "pulseaudio" (the default) or
# "pipewire". PipeWire links streams only inside a D-Bus session, so it runs in
# one of its own (a dbus-daemon of the server's, ended with it); its graph runs at the sink's rate, so that
# a stream in the sink's format passes unchanged there as well.
#
# Works as root (CI runs so): the server runs as a per-user instance with its
# home, runtime and state directories inside <dir>. The script's own clients
# (pactl, parec) and the command it runs get runtime folders inside <dir> as
# well: a PulseAudio client without one makes a pulse-* folder in the system's
# temporary folder and links it from ~/.config/pulse.
#
# Every wait for the server polls for what it waits for until
# ZUMPLING_PULSE_TIMEOUT seconds (40 unless set, for a busy machine) have gone,
# and fails at once when a process of the server has ended; either way it says
# what it waited for and what it saw, and shows the server's log.
set -eu
timeout=${ZUMPLING_PULSE_TIMEOUT:-40}

die() {
    echo "with-pulse.sh: $*" >&2
    exit 2
}

# Runs a client of the server in <dir> ($dir), with its home and runtime
# folders there.
client() {
    HOME="$dir/home" XDG_RUNTIME_DIR="$dir/xdg" PULSE_SERVER="unix:$dir/native" \
        PULSE_RUNTIME_PATH="$dir/runtime" PULSE_COOKIE="$dir/home/.config/pulse/cookie" \
        PIPEWIRE_RUNTIME_DIR="$dir/xdg" "$@"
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

# The first process of the server in <dir> that has ended, if one has.
server_gone() {
    for name in bus pipewire wireplumber session pulse; do
        file="$1/$name.pid"
        [ $name = pulse ] && file="$1/pid"
        if [ -f "$file" ] && ! alive "$(cat "$file")"; then
            echo "$name (process $(cat "$file"))"
            return 0
        fi
    done
    return 1
}

# Gives up on the server in <dir>: says what was waited for and what was seen,
# shows the server's log and kills what is left of the server.
give_up() {
    gdir=$1
    shift
    {
        echo "with-pulse.sh: $*"
        echo "--- the server's log ($gdir/server.log):"
        cat "$gdir/server.log" 2>/dev/null || true
        echo "---"
    } >&2
    stop_server "$gdir" KILL || true
    exit 2
}

# wait_until <dir> <what> <command...>: polls the command until it succeeds;
# fails once the deadline has passed or the server has ended, with the
# command's last output.
wait_until() {
    wdir=$1 what=$2
    shift 2
    deadline=$(($(date +%s) + timeout))
    until "$@" >"$wdir/wait.out" 2>&1; do
        if gone=$(server_gone "$wdir"); then
            give_up "$wdir" "waiting for $what: the server's $gone has ended;" \
                "last answer: $(tail -c 400 "$wdir/wait.out")"
        fi
        if [ "$(date +%s)" -gt "$deadline" ]; then
            give_up "$wdir" "waited ${timeout}s for $what in vain;" \
                "last answer: $(tail -c 400 "$wdir/wait.out")"
        fi
        sleep 0.02
    done
    rm -f "$wdir/wait.out"
}

server_kind() {
    case "${ZUMPLING_SOUND_SERVER:-pulseaudio}" in
    pulseaudio | pipewire) echo "${ZUMPLING_SOUND_SERVER:-pulseaudio}" ;;
    *) die "ZUMPLING_SOUND_SERVER must be pulseaudio or pipewire" ;;
    esac
}

start_server() {
    dir=$1
    kind=$(server_kind)
    command -v pactl >/dev/null || die "pactl is not installed"
    mkdir -p "$dir/home" "$dir/runtime" "$dir/state" "$dir/xdg"
    chmod 700 "$dir/runtime" "$dir/xdg"
    server_running "$dir" && die "a server already runs in $dir"
    rm -f "$dir/native" "$dir/pid" "$dir/session.pid"
    echo "$kind" >"$dir/kind"
    format=${ZUMPLING_PULSE_SINK_FORMAT:-format=s16le rate=48000 channels=2}
    rate=$(echo "$format" | sed -n 's/.*rate=\([0-9]*\).*/\1/p')
    if [ "$kind" = pipewire ]; then
        start_pipewire "$dir"
    else
        start_pulseaudio "$dir"
    fi
    wait_for_server "$dir"
    [ "$kind" = pipewire ] && add_pipewire_sink "$dir"
    start_keeper "$dir"
    # A test that crashes cannot stop its server: the server then goes with it.
    # This watch has no deadline: it lasts as long as its test.
    if [ -n "${ZUMPLING_PULSE_OWNER:-}" ]; then
        (
            while alive "$ZUMPLING_PULSE_OWNER" && server_running "$dir"; do
                sleep 0.5
            done
            alive "$ZUMPLING_PULSE_OWNER" || stop_server "$dir"
        ) </dev/null >/dev/null 2>&1 &
    fi
}

start_pulseaudio() {
    dir=$1
    command -v pulseaudio >/dev/null || die "pulseaudio is not installed"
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
}

# pipewire, wireplumber and pipewire-pulse in a D-Bus session of their own; the
# PulseAudio service listens on <dir>/native. $dir/pid is pipewire-pulse's.
start_pipewire() {
    dir=$1
    for program in pipewire wireplumber pipewire-pulse pw-link dbus-daemon; do
        command -v $program >/dev/null || die "$program is not installed"
    done
    conf="$dir/home/.config/pipewire"
    mkdir -p "$conf/pipewire.conf.d" "$conf/pipewire-pulse.conf.d" "$dir/home/.local/state"
    cat >"$conf/pipewire.conf.d/zumpling.conf" <<CONF
context.properties = {
    default.clock.rate = ${rate:-48000}
    default.clock.allowed-rates = [ ${rate:-48000} ]
}
CONF
    # No Bluetooth for a null sink: wireplumber 0.4 (Debian 12) would watch the
    # seats through logind for it, and without them (no systemd, a container)
    # it gives up at its start. An empty file in the user's folder stands in for
    # the system's own of the same name, which enables it.
    mkdir -p "$dir/home/.config/wireplumber/bluetooth.lua.d"
    : >"$dir/home/.config/wireplumber/bluetooth.lua.d/90-enable-all.lua"
    cat >"$conf/pipewire-pulse.conf.d/zumpling.conf" <<CONF
pulse.properties = {
    server.address = [ "unix:$dir/native" ]
}
CONF
    # What a killed server left behind would pass for the new one.
    rm -f "$dir/pipewire.pid" "$dir/wireplumber.pid" "$dir/xdg/pipewire-0" "$dir/xdg/pipewire-0.lock" \
        "$dir/bus" "$dir/bus.pid"
    # The session bus is started here, not through dbus-run-session, so that
    # its process id is known and the bus ends with the server whatever way
    # the session ends.
    HOME="$dir/home" XDG_RUNTIME_DIR="$dir/xdg" \
        dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus" \
        </dev/null >>"$dir/server.log" 2>&1 &
    echo $! >"$dir/bus.pid"
    wait_until "$dir" "the D-Bus session's socket $dir/bus" test -S "$dir/bus"
    cat >"$dir/session.sh" <<SESSION
pipewire & echo \$! >"$dir/pipewire.pid"
# The session manager and the PulseAudio service give up without the daemon.
deadline=\$((\$(date +%s) + $timeout))
until [ -S "$dir/xdg/pipewire-0" ]; do
    if ! kill -0 \$(cat "$dir/pipewire.pid") 2>/dev/null; then
        echo "session.sh: pipewire ended before it made its socket"; exit 1
    fi
    if [ \$(date +%s) -gt \$deadline ]; then
        echo "session.sh: pipewire made no socket $dir/xdg/pipewire-0 within ${timeout}s"
        kill -KILL \$(cat "$dir/pipewire.pid"); exit 1
    fi
    sleep 0.02
done
wireplumber & echo \$! >"$dir/wireplumber.pid"
pipewire-pulse & echo \$! >"$dir/pid.new"
mv "$dir/pid.new" "$dir/pid"
wait
SESSION
    (
        unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PIPEWIRE_REMOTE
        export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/xdg" XDG_CONFIG_HOME="$dir/home/.config" \
            XDG_STATE_HOME="$dir/home/.local/state" PIPEWIRE_RUNTIME_DIR="$dir/xdg" \
            DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
        exec sh "$dir/session.sh" </dev/null >>"$dir/server.log" 2>&1
    ) &
    echo $! >"$dir/session.pid"
    wait_until "$dir" "the PipeWire session to start its PulseAudio service" test -f "$dir/pid"
}

# The null sink, made through the PulseAudio service once PipeWire's session
# manager is up (until then the service refuses it), and made the default.
#
# PipeWire carries each channel on a port of its own, and the session manager
# links a stream to a sink port by port, matching their channel positions. The
# PulseAudio service answers for the sink as soon as its node exists, before
# the session manager has given the node its ports: a stream or a recording
# that comes then is linked to the ports there are. So the server counts as
# ready only once the sink has a playback and a monitor port for each of its
# channels.
add_pipewire_sink() {
    dir=$1
    # shellcheck disable=SC2086 # the format is a list of module arguments
    wait_until "$dir" "PipeWire to take the null sink" client pactl load-module module-null-sink \
        sink_name=zumpling sink_properties=device.description=Zumpling $format
    wait_until "$dir" "PipeWire to take the null sink as its default" default_is_zumpling
    channels=$(echo "$format" | sed -n 's/.*channels=\([0-9]*\).*/\1/p')
    wait_until "$dir" "the null sink's ${channels:-2} playback and ${channels:-2} monitor ports" \
        sink_ports_are "${channels:-2}"
}

default_is_zumpling() {
    client pactl set-default-sink zumpling && default=$(client pactl get-default-sink) &&
        echo "default sink: $default" && [ "$default" = zumpling ]
}

# Whether the null sink has <n> playback ports and <n> monitor ports.
sink_ports_are() {
    ports=$(client pw-link -i -o) || return 1
    echo "$ports"
    [ "$(echo "$ports" | grep -c '^zumpling:playback_')" -eq "$1" ] &&
        [ "$(echo "$ports" | grep -c '^zumpling:monitor_')" -eq "$1" ]
}

wait_for_server() {
    wait_until "$1" "the server to answer on $1/native" client pactl info
}

# A null sink renders ahead by as much latency as its clients allow, up to two
# seconds when none asks for less, and a new stream waits behind what it has
# rendered. A quiet recording of the monitor with a short latency, kept for the
# server's life, holds the sink at that latency, as a desktop's sound card
# would be; suspending the sink while it connects drops the long block the
# sink rendered when it was loaded.
start_keeper() {
    dir=$1
    # PipeWire's PulseAudio service does not suspend a null sink by hand; the
    # recording alone holds its latency there.
    pulse=false
    [ "$(cat "$dir/kind")" = pulseaudio ] && pulse=true
    $pulse && client pactl suspend-sink zumpling 1
    # Started as a plain command, not through client(): a shell function run in
    # the background keeps a copy of the script's output open (dash saves it
    # for the function's redirections), and whoever reads --start's output
    # would wait for the keeper's end.
    HOME="$dir/home" XDG_RUNTIME_DIR="$dir/xdg" PULSE_SERVER="unix:$dir/native" \
        PULSE_RUNTIME_PATH="$dir/runtime" PULSE_COOKIE="$dir/home/.config/pulse/cookie" \
        parec -d zumpling.monitor --latency-msec=10 --fix-format --fix-rate --fix-channels \
        --property=node.name=zumpling-keeper </dev/null >/dev/null 2>>"$dir/server.log" &
    echo $! >"$dir/keeper.pid"
    wait_until "$dir" "the monitor keeper to connect" keeper_connected
    $pulse && client pactl suspend-sink zumpling 0
    return 0
}

keeper_connected() {
    alive "$(cat "$dir/keeper.pid")" || { echo "the keeper (parec) has ended"; return 1; }
    outputs=$(client pactl list short source-outputs) || return 1
    echo "source outputs: $outputs"
    [ -n "$outputs" ]
}

# Sends the signal to the process in a pid file and waits until it has gone:
# a process that outlasts the deadline gets SIGKILL, and one that outlasts
# that too is named, and the stop fails.
end_process() {
    [ -f "$1" ] || return 0
    pid=$(cat "$1")
    kill "-$2" "$pid" 2>/dev/null || true
    deadline=$(($(date +%s) + timeout))
    killed=false
    while alive "$pid"; do
        if [ "$(date +%s)" -gt "$deadline" ]; then
            if $killed; then
                echo "with-pulse.sh: process $pid ($1) did not end within ${timeout}s of SIGKILL:" \
                    "$(grep '^State:' "/proc/$pid/status" 2>/dev/null)" >&2
                return 1
            fi
            echo "with-pulse.sh: process $pid ($1) outlasted SIG$2 by ${timeout}s; killing it" >&2
            kill -KILL "$pid" 2>/dev/null || true
            killed=true
            deadline=$(($(date +%s) + timeout))
        fi
        sleep 0.01
    done
    rm -f "$1"
}

stop_server() {
    dir=$1
    signal=${2:-TERM}
    if [ -f "$dir/keeper.pid" ]; then
        kill "$(cat "$dir/keeper.pid")" 2>/dev/null || true
        rm -f "$dir/keeper.pid"
    fi
    # The PulseAudio service first, as the server the game talks to; then the
    # rest of PipeWire, the shell that started them and their D-Bus session.
    ended=0
    end_process "$dir/pid" "$signal" || ended=1
    end_process "$dir/wireplumber.pid" "$signal" || ended=1
    end_process "$dir/pipewire.pid" "$signal" || ended=1
    end_process "$dir/session.pid" TERM || ended=1
    end_process "$dir/bus.pid" TERM || ended=1
    return $ended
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
