# Sourced by the end-to-end tests: a private X server and store for one test.
# Provides: $DISPLAY, $XDG_CONFIG_HOME, $WORK, and helpers below. Everything is
# torn down when the test's shell exits.
# With ZUMPLING_E2E_WM=openbox in the environment, start_x also starts a window
# manager, so the same test runs on a desktop whose frames place the windows.
set -eu
WORK=$(mktemp -d /tmp/zumpling-e2e.XXXXXX)
export XDG_CONFIG_HOME="$WORK/config"
export XDG_RUNTIME_DIR="$WORK/runtime"
# A home of the test's own: what the servers keep (openbox's cache, shader
# caches, fontconfig's) goes nowhere else.
export HOME="$WORK/home" XDG_CACHE_HOME="$WORK/cache" XDG_DATA_HOME="$WORK/data"
export XDG_STATE_HOME="$WORK/state" TMPDIR="$WORK/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" \
    "$XDG_STATE_HOME" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

XVFB_PID=""
WM_PID=""
WESTON_PID=""
GAME_PID=""
PULSE_DIR=""
REC_PID=""
WITH_PULSE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/with-pulse.sh"
cleanup() {
    [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null || true
    [ -n "$REC_PID" ] && kill "$REC_PID" 2>/dev/null || true
    [ -n "$PULSE_DIR" ] && "$WITH_PULSE" --stop "$PULSE_DIR" >/dev/null 2>&1 || true
    [ -n "$WESTON_PID" ] && kill "$WESTON_PID" 2>/dev/null || true
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    (set +eu; failure_report) >&2 || true
    exit 1
}

# The game traces each press it handles and each paint (zumpling.input), for a
# failure to show; a test that counts the game's log lines switches it off.
export QT_LOGGING_RULES="${QT_LOGGING_RULES:+$QT_LOGGING_RULES;}zumpling.input=true"
# The name the kept shots and logs of a failure go under.
E2E_NAME=$(basename "$0" .sh)
# What the test did last, for a failure to say: a test sets FAIL_NOTE to what
# it saw before a step it then waits on, and FAIL_NOW to a command that tells
# how things stand now, to set beside it.
FAIL_NOTE=""
FAIL_NOW=""

# failure_report: after a failure's message, in a few lines: what the test did
# and saw last, and now; the tail of the game's trace; whether the window
# manager or compositor still runs, and the tail of its log. And with
# ZUMPLING_E2E_KEEP naming a folder (the build's test folder, under ctest),
# a shot of the screen and of each of the game's windows, with the logs and
# the test's own shots, kept there.
failure_report() {
    echo "  at $(date +%T.%3N)${FAIL_NOTE:+, the test last: $FAIL_NOTE}"
    [ -z "$FAIL_NOW" ] || echo "  now: $(eval "$FAIL_NOW" 2>&1 | tr '\n' ' ')"
    if [ -f "$WORK/game.log" ]; then
        echo "  the game's trace, last lines:"
        grep -a '^zumpling\.' "$WORK/game.log" | tail -n 6 | sed 's/^/    /'
    fi
    [ -z "$XVFB_PID" ] || kill -0 "$XVFB_PID" 2>/dev/null || echo "  $(x_state)"
    _server_report "the window manager" "$WM_PID" "$WORK/wm.log"
    _server_report "weston" "$WESTON_PID" "$WORK/weston.log"
    [ -n "${ZUMPLING_E2E_KEEP:-}" ] || return 0
    local dir w gd=${XD:-${DISPLAY:-}}
    dir="$ZUMPLING_E2E_KEEP/$E2E_NAME-$(date +%Y%m%d-%H%M%S)-$$"
    mkdir -p "$dir" || return 0
    [ -z "${DISPLAY:-}" ] || timeout 20 import -window root "$dir/screen.png" 2>/dev/null
    [ -z "$gd" ] || for w in $(DISPLAY=$gd timeout 10 xdotool search --onlyvisible --class '^Zumpling$' 2>/dev/null); do
        DISPLAY=$gd timeout 20 import -window "$w" "$dir/game-window-$w.png" 2>/dev/null
    done
    cp "$WORK"/*.log "$WORK"/*.png "$dir/" 2>/dev/null
    echo "  kept: the screen's shot and the game's windows', the logs and the test's shots, in $dir"
}
# _server_report <name> <pid> <log>: whether that server still runs, and the
# tail of its log (less the sound library's complaints of no sound card).
_server_report() {
    [ -n "$2" ] || return 0
    local comm state="has ended"
    comm=$(cat "/proc/$2/comm" 2>/dev/null)
    kill -0 "$2" 2>/dev/null && state=runs
    echo "  $1${comm:+ ($comm)} $state; its log, last lines:"
    grep -av '^ALSA lib \|^Xlib: *extension\|^ *$' "$3" 2>/dev/null | tail -n 4 | cut -c1-300 | sed 's/^/    /'
}

# How long a wait may take before the test fails: long enough for a 2-core
# machine that runs other tests too, far longer than it usually takes. The
# environment may stretch it (ZUMPLING_E2E_DEADLINE, seconds).
DEADLINE=${ZUMPLING_E2E_DEADLINE:-30}

# wait_for [--pid <pid> <log>] <what> <command...>: runs the command until it
# succeeds, for $DEADLINE seconds at most. Then, or as soon as the process
# named by --pid has ended, fails saying what it waited for, with the tail of
# that process's log and its exit status; $SAW, when the caller sets it to a
# command, adds what the test saw at the end.
wait_for() {
    local pid="" log="" what end rc
    if [ "$1" = --pid ]; then
        pid=$2 log=$3
        shift 3
    fi
    what=$1
    shift
    end=$((${EPOCHREALTIME/./} / 1000 + DEADLINE * 1000))
    until "$@"; do
        if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
            rc=0
            wait "$pid" 2>/dev/null || rc=$?
            "$@" && return 0
            fail "waited for $what, but its process ended (status $rc)$(_saw "$log")"
        fi
        [ $((${EPOCHREALTIME/./} / 1000)) -lt "$end" ] ||
            fail "waited ${DEADLINE} s for $what${pid:+ (its process still running)}$(_saw "$log")"
        sleep 0.05
    done
}
# _saw [<log>]: the tail of the log, and what $SAW prints, for a failure.
_saw() {
    local tail=""
    [ -z "${1:-}" ] || tail=$(tail -n 20 "$1" 2>/dev/null)
    [ -z "${1:-}" ] || echo -n "; its log: ${tail:-(empty)}"
    [ -z "${SAW:-}" ] || echo -n "; saw: $(eval "$SAW" 2>&1)"
}

# settle <what> <command...>: waits until the command prints the same twice
# running, at least 150 ms apart (a window manager done moving a window, a
# picture done being painted); the last output is left in $SETTLED.
settle() {
    local what=$1
    shift
    SETTLE_LAST=$'\001'
    SETTLE_SINCE=0
    wait_for "$what" _same_again "$@"
    SETTLED=$SETTLE_LAST
}
_same_again() {
    local now t=$((${EPOCHREALTIME/./} / 1000))
    now=$("$@" 2>&1) || { SETTLE_LAST=$'\001'; return 1; }
    if [ "$now" != "$SETTLE_LAST" ]; then
        SETTLE_LAST=$now
        SETTLE_SINCE=$t
        return 1
    fi
    [ $((t - SETTLE_SINCE)) -ge 150 ]
}

# start_x [<width>x<height>]: the X server, 800x600 unless told here or in
# ZUMPLING_E2E_SCREEN.
start_x() {
    SCREEN=${1:-${ZUMPLING_E2E_SCREEN:-800x600}}
    exec 5>"$WORK/display"
    # -noreset: the server does not start afresh each time its last client
    # goes (one game ended, the next one about to connect, which a reset
    # under way turns away).
    Xvfb -displayfd 5 -screen 0 "${SCREEN}x24" -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    exec 5>&-
    # Xvfb writes the display's number, and a newline, once it takes clients.
    wait_for --pid "$XVFB_PID" "$WORK/xvfb.log" "Xvfb to name its display" grep -q '^[0-9][0-9]*$' "$WORK/display"
    export DISPLAY=":$(head -n1 "$WORK/display")"
    wait_for --pid "$XVFB_PID" "$WORK/xvfb.log" "Xvfb to answer on $DISPLAY" xdpyinfo_quiet
    case "${ZUMPLING_E2E_WM:-}" in
    "") ;;
    openbox) start_wm ;;
    *) fail "unknown window manager ${ZUMPLING_E2E_WM}" ;;
    esac
}

xdpyinfo_quiet() { xdpyinfo >/dev/null 2>&1; }

# kill_x [<signal>]: the X server killed (as a crash would, with KILL), and
# what a killed server leaves behind, its lock and socket, taken away while
# they are still its own, so that no other server on the machine takes the
# display number for a live one or the stale files for free.
kill_x() {
    local n=${DISPLAY#:}
    kill "-${1:-TERM}" "$XVFB_PID"
    wait "$XVFB_PID" 2>/dev/null || true
    if [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$n-lock")" = "$XVFB_PID" ]; then
        rm -f "/tmp/.X11-unix/X$n" "/tmp/.X$n-lock"
    fi
    XVFB_PID=""
}
# x_state: whether the X server still runs, and its log, for a failure.
x_state() {
    if [ -n "$XVFB_PID" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
        echo -n "the X server on $DISPLAY runs"
    else
        echo -n "the X server on $DISPLAY has ended"
    fi
    echo -n "; its log: $(tail -n 5 "$WORK/xvfb.log" 2>/dev/null)"
}

# start_bus [<service>...]: a session bus of the test's own in $WORK, which
# can start only the services named (their files copied from the system's,
# where installed) and none other: a session's bus would start the portals at
# the toolkit's first call, and the documents portal mounts a file system in
# the runtime folder, which the test's end may find still mounted. Sets
# BUS_PID and DBUS_SESSION_BUS_ADDRESS.
start_bus() {
    mkdir -p "$WORK/services"
    local s
    for s in "$@"; do
        [ -f "/usr/share/dbus-1/services/$s.service" ] &&
            cp "/usr/share/dbus-1/services/$s.service" "$WORK/services/"
    done
    cat >"$WORK/bus.conf" <<EOF
<busconfig>
  <type>session</type>
  <listen>unix:path=$WORK/bus</listen>
  <servicedir>$WORK/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    dbus-daemon --config-file="$WORK/bus.conf" --nofork >"$WORK/dbus.log" 2>&1 &
    BUS_PID=$!
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/bus"
    wait_for --pid "$BUS_PID" "$WORK/dbus.log" "the session bus's socket" test -S "$WORK/bus"
}

# start_wm: openbox on the X server (its stock configuration), once it
# manages windows.
start_wm() {
    openbox --sm-disable >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    wait_for --pid "$WM_PID" "$WORK/wm.log" "openbox to manage the screen" wm_check
}
wm_check() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# start_pulse: a private sound server with a null sink for the game.
start_pulse() {
    PULSE_DIR="$WORK/pulse"
    local line
    while read -r line; do
        export "${line?}"
    done < <(ZUMPLING_PULSE_OWNER=$$ "$WITH_PULSE" --start "$PULSE_DIR" 2>"$WORK/pulse.log")
    [ -n "${ZUMPLING_PULSE_MONITOR:-}" ] || fail "the sound server did not start: $(cat "$WORK/pulse.log")"
}
kill_pulse() { "$WITH_PULSE" --kill "$PULSE_DIR" >/dev/null 2>&1 || true; }

# record_start <file> / record_stop: what reaches the null sink, as 8-bit mono
# at 22,050 samples a second (the pop's own format). record_start returns once
# the recording runs (the sink's silence reaches the file); record_stop once a
# sound has reached it and ended (a fifth of a second of quiet after it), and
# fails if none comes.
record_start() {
    REC_FILE=$1
    rec_begin "$1"
}
record_stop() {
    SAW='echo "loudest $(loudness "$REC_FILE")"' wait_for --pid "$REC_PID" "$WORK/parec.log" \
        "a sound to reach the recording and end" rec_heard "$REC_FILE" 4410
    rec_end
}
rec_begin() {
    # Short fragments: PipeWire hands a recording nothing for seconds otherwise.
    parec -d "$ZUMPLING_PULSE_MONITOR" --raw --format=u8 --rate=22050 --channels=1 --latency-msec=10 \
        >"$1" 2>"$WORK/parec.log" &
    REC_PID=$!
    wait_for --pid "$REC_PID" "$WORK/parec.log" "the recording to begin" test -s "$1"
}
rec_end() {
    kill "$REC_PID" 2>/dev/null || true
    wait "$REC_PID" 2>/dev/null || true
    REC_PID=""
}
# rec_heard <file> [<quiet samples>]: the recording holds a sound (a sample
# off silence by a twentieth of full scale), and that many quiet samples after
# its last.
rec_heard() {
    od -An -v -tu1 "$1" | awk -v quiet="${2:-0}" '
        { for (i = 1; i <= NF; i++) { n++; d = $i - 128; if (d < 0) d = -d; if (d > 6) last = n } }
        END { exit !(last && n - last >= quiet) }'
}
# loudness <file>: the recording's largest amplitude, 0 to 1.
loudness() {
    sox -t raw -r 22050 -e unsigned -b 8 -c 1 "$1" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}'
}


# game_windows: the game's visible windows, found by their class: under a
# window manager the frames are windows too, and carry no class of the game.
game_windows() { xdotool search --onlyvisible --class '^Zumpling$' 2>/dev/null || true; }

# start_game <binary>: starts the game and returns once its window is mapped
# and its first frame painted (the window's picture many-coloured and settled);
# sets $WIN.
start_game() {
    "$1" >"$WORK/game.log" 2>&1 &
    GAME_PID=$!
    SAW=x_state game_wait "the game's window" _find_window --all --class --name '^Zumpling$'
    WIN=$FOUND
    SAW='echo "the window showed $(identify -format %k "$WORK/frame.png" 2>&1) colours"' \
        game_wait "the game's first frame" _first_frame
}
_first_frame() {
    import -window "$WIN" -define png:exclude-chunks=date,time "$WORK/frame.png" 2>/dev/null || return 1
    if [ "$(identify -format %k "$WORK/frame.png")" -le 8 ]; then
        rm -f "$WORK/frame.last.png"
        return 1
    fi
    cmp -s "$WORK/frame.png" "$WORK/frame.last.png" && return 0
    mv "$WORK/frame.png" "$WORK/frame.last.png"
    return 1
}

# game_wait <what> <command...>: wait_for, failing at once should the game end.
game_wait() { wait_for --pid "$GAME_PID" "$WORK/game.log" "$@"; }

# _find_window <xdotool search arguments...>: a visible window that matches,
# in $FOUND.
_find_window() {
    FOUND=$(xdotool search --onlyvisible "$@" 2>/dev/null | head -n1)
    [ -n "$FOUND" ]
}
# wait_window <title>: the game's window of that title (a pattern), once
# mapped, in $FOUND.
wait_window() { game_wait "a window \"$1\"" _find_window --name "$1"; }
# window_gone <window> <what>: waits until the window is unmapped or destroyed.
window_gone() { wait_for "$2 to close" _unmapped "$1"; }
_unmapped() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; }

# wait_exit [status]: waits for the game to end; fails unless it ended with
# that status (0 unless told).
wait_exit() {
    local rc=0 want=${1:-0}
    SAW='echo "its log: $(cat "$WORK/game.log")"' wait_for "the game to end" _game_ended
    wait "$GAME_PID" || rc=$?
    GAME_PID=""
    [ "$rc" -eq "$want" ] || fail "exit status $rc, not $want: $(cat "$WORK/game.log")"
}
_game_ended() { ! kill -0 "$GAME_PID" 2>/dev/null; }

# music_on: switches the background music on and starts a new game, which
# plays it (the switch takes effect at the next game); with a sound server of
# the test's own, returns once the music reaches it. Needs panel_origin.
music_on() {
    click_panel 212 278 3
    popup_shown
    xdotool key Down Down Return # 关闭背景声音: music on from the next game
    menu_closed
    click_panel 8 278
    wait_window '^是否确实要开始新游戏\?$'
    local question=$FOUND
    xdotool windowfocus --sync "$question" key Return # yes, a new game, with its music
    window_gone "$question" "the new-game question"
    if [ -n "$PULSE_DIR" ] && [ -n "${ZUMPLING_PULSE_MONITOR:-}" ]; then
        rec_begin "$WORK/music.raw"
        game_wait "the music at the sound server" rec_heard "$WORK/music.raw"
        rec_end
    fi
}

# play_to_game_end: plays the game on show to its end, the largest group
# first, until the board is dealt anew; sets $MOVES. Needs the flat look,
# whose colours the probe reads, and panel_origin.
play_to_game_end() {
    MOVES=0
    shot "$WORK/p.png"
    while :; do
        set -- $("$PROBE" move "$WORK/p.png" "$PX" "$PY")
        [ "$1" != none ] || fail "stuck without a move: $(board "$WORK/p.png")"
        BOARD_BEFORE=$(board "$WORK/p.png")
        click_cell "$1" "$2"
        click_cell "$1" "$2"
        MOVES=$((MOVES + 1))
        SAW='board "$WORK/p.png"' shot_until "$WORK/p.png" "a board with a move after removal $MOVES" _moved_on
        # A full board after a removal: the game ended and the next one began.
        [ "$(board "$WORK/p.png" | grep -c '\.')" -eq 0 ] && echo "$BOARD_BEFORE" | grep -q '\.' && break
        [ "$MOVES" -lt 200 ] || fail "the game never ended"
    done
}
# _moved_on: the board in $WORK/p.png is not $BOARD_BEFORE, and has a move.
_moved_on() {
    [ "$(board "$WORK/p.png")" != "$BOARD_BEFORE" ] && [ "$("$PROBE" move "$WORK/p.png" "$PX" "$PY")" != none ]
}

# start_weston <scale> [<shell> [<width>x<height>]]: a Wayland compositor
# (weston's kiosk shell, which centres each window, a child on its parent,
# unless another shell is named) in a window at the X screen's origin, filling
# it unless a size is given, at that output scale; programs started afterwards
# are its clients, and xdotool drives its pointer and keyboard through the X
# server.
start_weston() {
    local scale=$1 shell=${2:-kiosk-shell} size=${3:-$SCREEN}
    local w=${size%x*} h=${size#*x}
    weston --backend=x11-backend.so --shell="$shell.so" --no-config --idle-time=0 \
        --width=$((w / scale)) --height=$((h / scale)) --scale="$scale" \
        --socket=wayland-e2e >"$WORK/weston.log" 2>&1 &
    WESTON_PID=$!
    wait_for --pid "$WESTON_PID" "$WORK/weston.log" "weston's window" _find_window --classname '^weston'
    wait_for --pid "$WESTON_PID" "$WORK/weston.log" "weston's socket" test -S "$XDG_RUNTIME_DIR/wayland-e2e"
    export WAYLAND_DISPLAY=wayland-e2e QT_QPA_PLATFORM=wayland
}
stop_weston() {
    kill "$WESTON_PID" 2>/dev/null || true
    wait "$WESTON_PID" 2>/dev/null || true
    WESTON_PID=""
    unset WAYLAND_DISPLAY
    export QT_QPA_PLATFORM=xcb
}

store_has_four_values() {
    local f="$XDG_CONFIG_HOME/Zumpling/registry.reg"
    for name in MovingTypeStardard MovingTypeContinuing MovingTypeMoving MovingTypeBigMoving; do
        grep -q "^\"$name\"=dword:[0-9a-f]\{8\}$" "$f" || fail "store lacks $name: $(cat "$f" 2>&1)"
    done
}

# window_geometry <window>: "x y width height" on the screen.
window_geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width/ {w=$2} /Height/ {h=$2} END {print x, y, w, h}'
}

# Screen position of the panel's client area: inside the game's window (where
# it really is, once a window manager has stopped moving it), 11 pixels of
# dialog margin and a 3-pixel border.
panel_origin() {
    settle "the game's window to stay in place" window_geometry "$WIN"
    set -- $SETTLED
    WX=$1
    WY=$2
    PX=$((WX + 14))
    PY=$((WY + 14))
}

# shot <file>: the whole screen, once it has settled (two shots alike), so a
# busy machine that paints late does not fool the test. What an input brings
# is waited for with shot_until; shot only sees the screen stand still.
shot() {
    SHOT_FILE=$1
    import -window root -define png:exclude-chunks=date,time "$1"
    wait_for "the screen to settle (two shots alike)" _shot_again
}
_shot_again() {
    import -window root -define png:exclude-chunks=date,time "$WORK/settle.png" || return 1
    cmp -s "$SHOT_FILE" "$WORK/settle.png" && return 0
    mv "$WORK/settle.png" "$SHOT_FILE"
    return 1
}

# shot_until <file> <what> <command...>: settled shots into <file> until the
# command, which reads that file, succeeds; fails after the deadline naming
# what it waited for (and what $SAW prints).
shot_until() {
    local file=$1 what=$2
    shift 2
    SHOT_UNTIL=$file
    wait_for "$what" _shot_and "$@"
}
_shot_and() { shot "$SHOT_UNTIL" && "$@"; }

# grab <file>: the screen as it is now, lightly compressed (a wait takes many).
grab() { import -window root -quality 10 -define png:exclude-chunks=date,time "$1"; }
# settled_shot <file>: the screen once two shots in a row agree, so that a
# window still being drawn, or an animation, is not taken for the result.
settled_shot() {
    SETTLE_FILE=$1
    grab "$1"
    SAW='echo "the screen still changing"' wait_for "the screen to settle" settle_step
}
settle_step() {
    grab "${SETTLE_FILE%.png}-next.png"
    cmp -s "$SETTLE_FILE" "${SETTLE_FILE%.png}-next.png" && return 0
    mv "${SETTLE_FILE%.png}-next.png" "$SETTLE_FILE"
    return 1
}

# keep_shot <file> <name>: with ZUMPLING_E2E_SHOTS naming a folder, keeps a
# copy of a screenshot there for looking at by hand.
keep_shot() { [ -z "${ZUMPLING_E2E_SHOTS:-}" ] || cp "$1" "$ZUMPLING_E2E_SHOTS/$2"; }

# click_panel <x> <y> [button]: a click at a point of the panel. (No --sync:
# xdotool waits for a motion that never comes when the pointer is there already.)
# It returns as soon as the X server has the click, without waiting for the
# game to answer it: a caller waits for what the click brings.
click_panel() {
    xdotool mousemove $((PX + $1)) $((PY + $2)) click "${3:-1}"
}

# click_cell <col> <row>
click_cell() {
    click_panel $((18 * $1 + 9)) $((31 + 18 * $2 + 9))
}

board() { "$PROBE" board "$1" "$PX" "$PY"; }

# open_menu <button>: opens the context menu from the text 菜单 and reads it
# into MENU_ITEMS (lines "y checked enabled") with the popup at MX, MY, once
# it is shown and painted.
open_menu() {
    click_panel 212 278 "${1:-3}"
    read_popup
    [ "$(echo "$MENU_ITEMS" | wc -l)" -eq 8 ] || fail "menu shows $(echo "$MENU_ITEMS" | wc -l) items"
}

# read_popup: waits for the game's popup menu (popup_shown) and reads it into
# MENU_ITEMS (lines "y checked enabled"), with the popup $POP at MX, MY and
# MW x MH in size.
read_popup() {
    popup_shown
    MENU_ITEMS=$("$PROBE" menu "$WORK/menu.png")
    [ -n "$MENU_ITEMS" ] || fail "the popup menu shows no items"
}
# popup_shown: waits for the game's popup menu to be mapped and painted (its
# picture, cut out into $WORK/menu.png, many-coloured and settled).
popup_shown() {
    game_wait "a popup menu" _find_popup
    SAW='echo "the popup showed $(identify -format %k "$WORK/menu.png" 2>&1) colours"' \
        settle "the popup menu to be painted" _popup_picture
}
_find_popup() {
    POP=""
    for w in $(game_windows); do
        [ "$w" = "$WIN" ] && continue
        set -- $(window_geometry "$w")
        # The popup: the game's one other window, smaller than the screen.
        if [ "$3" -lt 600 ] && [ "$4" -lt 600 ]; then
            POP=$w
            MX=$1
            MY=$2
            MW=$3
            MH=$4
        fi
    done
    [ -n "$POP" ]
}
# _popup_picture: the popup's picture (its checksum), once it shows more than
# a plain colour.
_popup_picture() {
    import -window root "$WORK/menu-full.png" &&
        convert "$WORK/menu-full.png" -crop "${MW}x${MH}+${MX}+${MY}" +repage "$WORK/menu.png" &&
        [ "$(identify -format %k "$WORK/menu.png")" -gt 8 ] &&
        convert "$WORK/menu.png" rgb:- | md5sum
}
# menu_closed: waits until the popup read last is gone.
menu_closed() { window_gone "$POP" "the popup menu"; }

# menu_marks: the items (0 to 7) that carry a check mark, on one line.
menu_marks() { echo "$MENU_ITEMS" | awk '$2 == 1 {printf "%d ", NR - 1}'; }
menu_enabled() { echo "$MENU_ITEMS" | awk -v i="$1" 'NR - 1 == i {print $3}'; }

# choose <item>: clicks item 0 (撤销操作) to 7 (退出) of the open menu, and
# returns once the menu has closed; what the item does is for the caller to
# wait for.
choose() {
    local y
    y=$(echo "$MENU_ITEMS" | awk -v i="$1" 'NR - 1 == i {print $1}')
    xdotool mousemove $((MX + MW / 2)) $((MY + y)) click 1
    menu_closed
}
