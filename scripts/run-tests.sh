#!/bin/sh
# Runs every test of a build directory through CTest. Tests that need a display
# or a sound server start their own; nothing here depends on the desktop the
# command runs in. A test that leaves a process running fails the run: every
# process the suite starts carries a mark in its environment, and once CTest
# is done none may be left.
#
# Nor may the suite leave files behind. It runs with a home, XDG folders, a
# runtime folder and a temporary folder of its own, made empty for the run and
# removed after it; the run fails when anything is left in them, when the
# user's real home has gained an entry, or when the system's temporary folder
# has gained one of this run's.
#
# Other work of the same user may write to the real home and to the system's
# temporary folder meanwhile, so only what this run can have made counts. In
# the home: new entries at its top, at the top of ~/.cache, ~/.config,
# ~/.local/share and ~/.local/state, and in ~/.config/pulse and
# ~/.local/share/mutter (where the programs the suite runs put theirs); what
# others add deeper, inside caches that exist already, is not looked at. In the
# temporary folder, the user's new entries named as the suite's programs name
# theirs there when they are not given folders of their own: runtime-* (Qt
# without a runtime folder), .X*-lock (when the display server it names has
# gone),
# zumpling-* (tests that do not use TMPDIR) when no process still uses it, and
# pulse-* (a sound client without a runtime folder) when a link in the suite's
# own home points to it, as the sound library makes one for its folder.
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
jobs=$(nproc 2>/dev/null || echo 2)
# Keep the developer's own session out of the tests.
unset DISPLAY WAYLAND_DISPLAY PULSE_SERVER PULSE_RUNTIME_PATH PULSE_COOKIE PIPEWIRE_RUNTIME_DIR \
    DBUS_SESSION_BUS_ADDRESS || true
export QT_QPA_PLATFORM=offscreen
here=$(cd "$(dirname "$0")/.." && pwd)
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac

real_home=${HOME:-}
system_tmp=/tmp
me=$(id -u)
home_entries() {
    {
        [ -n "$real_home" ] || return 0
        find "$real_home" -mindepth 1 -maxdepth 1
        for sub in .cache .config .local/share .local/state .config/pulse .local/share/mutter; do
            [ -d "$real_home/$sub" ] && find "$real_home/$sub" -mindepth 1 -maxdepth 1
        done
    } 2>/dev/null | sort
}
tmp_entries() {
    find "$system_tmp" -mindepth 1 -maxdepth 1 -user "$me" \( -name 'pulse-*' -o -name 'runtime-*' \
        -o -name 'zumpling-*' -o -name '.X*-lock' \) 2>/dev/null | sort
}
private=$(mktemp -d "$system_tmp/zumpling-tests.XXXXXX")
trap 'rm -rf "$private"' EXIT
home_entries >"$private/home.before"
tmp_entries >"$private/tmp.before"
mkdir -p "$private/home" "$private/tmp" "$private/runtime"
chmod 700 "$private/runtime"
export HOME="$private/home" XDG_CACHE_HOME="$private/home/.cache" \
    XDG_CONFIG_HOME="$private/home/.config" XDG_DATA_HOME="$private/home/.local/share" \
    XDG_STATE_HOME="$private/home/.local/state" XDG_RUNTIME_DIR="$private/runtime" \
    TMPDIR="$private/tmp"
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

# What ends just after its test (a server's last log line, say) has a moment:
# up to 20 s, for a busy machine.
deadline=$(($(date +%s) + 20))
left=$(marked)
while [ -n "$left" ] && [ "$(date +%s)" -le "$deadline" ]; do
    sleep 0.1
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

# What the run left behind.
leftovers() { # <what> <list of entries>
    [ -n "$2" ] || return 0
    echo "run-tests.sh: the tests left these in $1:" >&2
    echo "$2" | sed 's/^/  /' >&2
    [ "$status" -ne 0 ] || status=1
}
leftovers "their home and temporary folder" "$(find "$private/home" "$private/tmp" -mindepth 1 \
    -maxdepth 4 2>/dev/null | sed "s|^$private/||" | head -40)"
home_entries >"$private/home.after"
leftovers "the user's home" "$(comm -13 "$private/home.before" "$private/home.after")"
tmp_entries >"$private/tmp.after"
# Whether a new entry of the temporary folder is this run's.
ours() {
    case "$(basename "$1")" in
    pulse-*)
        find "$private/home" -type l 2>/dev/null | while read -r link; do
            [ "$(readlink "$link")" = "$1" ] && echo yes
        done | grep -q yes
        ;;
    zumpling-*)
        # Another run's folder, still in use, is not this run's leftover.
        ! grep -qsF "$1" /proc/[0-9]*/cmdline /proc/[0-9]*/environ &&
            [ -z "$(find /proc/[0-9]*/cwd /proc/[0-9]*/fd -maxdepth 0 -lname "$1*" 2>/dev/null | head -1)" ] &&
            [ -z "$(find /proc/[0-9]*/fd -lname "$1*" 2>/dev/null | head -1)" ]
        ;;
    .X*-lock)
        # A display's lock counts once its server has gone without removing it.
        pid=$(tr -dc 0-9 <"$1" 2>/dev/null || true)
        [ -n "$pid" ] && [ ! -e "/proc/$pid" ]
        ;;
    *) true ;;
    esac
}
left_in_tmp=$(comm -13 "$private/tmp.before" "$private/tmp.after" | while read -r entry; do
    if ours "$entry"; then echo "$entry"; fi
done)
leftovers "the system's temporary folder" "$left_in_tmp"
exit "$status"
