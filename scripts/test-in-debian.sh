#!/bin/sh
# Proves the README's set-up in a fresh minimal Debian system of the given
# release, as a new player who builds from source would, every run from
# nothing:
#
#   1. a fresh copy: `apt-get install make git`, then `make deb` alone, which
#      must install exactly the packages of its sections and build the package;
#   2. another fresh copy: `apt-get install make git`, then `make run`, which
#      must install exactly the packages of its sections and build the game;
#      then, with xvfb, xauth and xdotool, `make run` under xvfb-run shows the
#      game's window, which SIGTERM ends with status 0; then `make test`, and
#      the package's autopkgtest against the package of the first copy.
#
# Usage: test-in-debian.sh [--then <command>] <release>
#                                        (bookworm, trixie; as root or with sudo)
#
# With --then, the command runs in the second copy right after `make test`
# passed there, in the project's folder, as `make test` ran (root, sh -c, no
# terminal); the run fails with its status if it fails, and a command that
# leaves a process running fails the run too. Otherwise the run goes on as it
# does without it.
#
# Everything lives under $ZUMPLING_DEBIAN_ROOTS (by default
# /var/cache/zumpling/debian):
#   <release>/pristine    the minimal system debootstrap made, never run in;
#                         made once, under <release>/make.lock, in
#                         <release>/making, and renamed when debootstrap is done
#   <release>/archives    the .deb files apt downloaded, shared by the runs
#   runs/<release>.XXXXXX a run: its lock, and each copy as an overlay on the
#                         pristine system (upper layer, work folder, the
#                         merged root, its own apt archive folder)
# A run removes its folder when it ends. Its work runs as process 1 of a
# mount and process-id namespace of its own, whose mounts are private: the
# machine sees none of them, and when the run ends, however (SIGKILL to it
# alone or to its process group, a restarted machine), the kernel ends every
# process of it and takes down every mount. A run cut short leaves only files:
# the next run sees that its lock is free and removes them. Deletes never
# cross into another file system.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
self="$here/scripts/test-in-debian.sh"

if [ "$(id -u)" -ne 0 ]; then
    exec sudo ZUMPLING_DEBIAN_ROOTS="${ZUMPLING_DEBIAN_ROOTS:-}" "$self" "$@"
fi

inner=false
if [ "${1:-}" = --inner ]; then
    inner=true
    shift
fi
then_given=false
then_cmd=""
if [ "${1:-}" = --then ]; then
    [ $# -ge 2 ] && [ -n "$2" ] || { echo "test-in-debian: --then needs a command" >&2; exit 2; }
    then_given=true
    then_cmd=$2
    shift 2
fi
release=${1:?usage: test-in-debian.sh [--then <command>] <release>}
case $release in *[!a-z0-9-]* | -*) echo "not a release name: $release" >&2; exit 2 ;; esac

base=${ZUMPLING_DEBIAN_ROOTS:-/var/cache/zumpling/debian}
sysdir=$base/$release
pristine=$sysdir/pristine
making=$sysdir/making
cache=$sysdir/archives
runs=$base/runs
log() { echo "test-in-debian($release) $(date +%H:%M:%S): $*"; }
warn() { echo "test-in-debian($release): $*" >&2; }

# --- the run's lock ------------------------------------------------------
# The outer process holds the run's lock for as long as it lives, and nothing
# else does: the work runs in a namespace that dies with it (parent-death
# signal to unshare, which then kills its child, the namespace's process 1),
# and none of its processes has the lock's descriptor. So a run is alive
# exactly while its lock is held.
if ! $inner; then
    for tool in setpriv setsid flock unshare; do
        command -v $tool >/dev/null || { echo "test-in-debian: $tool (util-linux) is needed" >&2; exit 2; }
    done
    mkdir -p "$runs"
    exec 7>"$base/runs.lock"
    flock 7
    run=$(mktemp -d "$runs/$release.XXXXXX")
    exec 9>"$run/lock"
    flock -n 9
    exec 7>&-
    child=""
    # Signals go on to the work, which cleans up after itself: to process 1
    # of the namespace. unshare would die of them and take it along, so it
    # has a session of its own, out of reach of a terminal's Ctrl-C.
    forward() {
        work=$(cat "/proc/$child/task/$child/children" 2>/dev/null) || work=""
        # shellcheck disable=SC2086
        kill -TERM ${work:-$child} 2>/dev/null || true
    }
    trap '[ -z "$child" ] || forward' INT TERM HUP
    # The command, if any, goes on to the work as it came.
    if $then_given; then set -- --then "$then_cmd"; else set --; fi
    setpriv --pdeathsig KILL setsid -w unshare --mount --propagation private --pid --fork --kill-child \
        --mount-proc "$self" --inner "$@" "$release" "$run" 9>&- &
    child=$!
    status=0
    while :; do
        wait "$child" && status=0 || status=$?
        # A wait cut short by a trapped signal returns while the child lives.
        kill -0 "$child" 2>/dev/null || break
    done
    exit "$status"
fi

run=${2:?}
# Process 1 of the run's own namespaces: the kernel gives it no default
# action for any signal, so it traps those it takes, and as every orphan's
# parent it reaps them (the shell reaps any child that ended whenever it
# waits for one).
[ $$ -eq 1 ] || { echo "test-in-debian: --inner is the work of a run, process 1 of its namespace" >&2; exit 2; }

# --- processes, mounts and folders of the test systems -------------------
# The processes whose root, working folder or an open file lies in the folder.
procs_in() {
    find /proc/[0-9]*/root /proc/[0-9]*/cwd /proc/[0-9]*/fd -maxdepth 1 \
        \( -lname "$1" -o -lname "$1/*" \) 2>/dev/null |
        sed -n 's|^/proc/\([0-9][0-9]*\)/.*|\1|p' | sort -un | grep -vx "$$" || true
}

describe_procs() {
    for pid in "$@"; do
        printf '  %s %s\n' "$pid" "$(cat "/proc/$pid/cmdline" 2>/dev/null | tr '\0' ' ' | cut -c1-160)"
    done
}

# Ends every process inside the folder.
end_procs_in() {
    tries=0
    while :; do
        pids=$(procs_in "$1")
        [ -n "$pids" ] || return 0
        tries=$((tries + 1))
        if [ $tries -gt 100 ]; then
            warn "processes in $1 that will not end:"
            # shellcheck disable=SC2086
            describe_procs $pids >&2
            return 1
        fi
        # shellcheck disable=SC2086
        kill -KILL $pids 2>/dev/null || true
        sleep 0.1
    done
}

# The mount points at or below the folder, deepest first (this namespace's).
mounts_under() {
    awk -v d="$1" '$5 == d || index($5, d "/") == 1 { print length($5), $5 }' /proc/self/mountinfo |
        sort -rn | cut -d' ' -f2-
}

# Takes down this run's own mounts in the folder (one still busy is detached).
unmount_under() {
    for m in $(mounts_under "$1"); do
        umount "$m" 2>/dev/null || umount -l "$m"
    done
}

# Deletes a folder of the test systems, never while anything is mounted in
# it, never beyond its own file system.
remove_tree() {
    [ -e "$1" ] || return 0
    if [ -n "$(mounts_under "$1")" ]; then
        warn "$1 still has mounts; not removing it"
        return 1
    fi
    rm -rf --one-file-system -- "$1"
}

# The folders of runs that are over: their lock is free.
remove_dead_runs() {
    exec 7>"$base/runs.lock"
    flock 7
    for d in "$runs"/*; do
        [ -d "$d" ] && [ "$d" != "$run" ] || continue
        exec 6>>"$d/lock"
        if flock -n 6; then
            # Over for good: no run takes up a folder again, and the lock on
            # all of them keeps a second run from removing it too.
            exec 6>&-
            log "removing what a run cut short left: $d"
            remove_tree "$d" || { exec 7>&-; return 1; }
        fi
        exec 6>&-
    done
    exec 7>&-
}

# --- the pristine system -------------------------------------------------
make_pristine() {
    mkdir -p "$sysdir"
    exec 8>"$sysdir/make.lock"
    flock 8
    if [ ! -d "$pristine" ]; then
        # Whatever is here is the work of a maker that died (it held the lock).
        remove_tree "$making"
        log "making a minimal $release system"
        started=$(date +%s)
        # The default mirror, the one apt uses here. In the background, so that
        # a signal to the run is taken at once; its helpers, should they
        # outlive it, end with the run's namespace.
        debootstrap --variant=minbase "$release" "$making" \
            >"$sysdir/debootstrap.log" 2>&1 8>&- &
        wait $! || {
            tail -n 20 "$sysdir/debootstrap.log" >&2
            exit 1
        }
        # debootstrap ends with nothing mounted and nothing running; should
        # one of its steps have left something, it goes before the system
        # counts as made.
        end_procs_in "$making"
        unmount_under "$making"
        rm -f "$making"/var/cache/apt/archives/*.deb
        mv "$making" "$pristine"
        log "made in $(($(date +%s) - started)) s"
    fi
    exec 8>&-
}

# --- a copy of the pristine system ---------------------------------------
root=""
copy=""
make_copy() { # <name>
    copy=$run/$1
    root=$copy/root
    mkdir -p "$copy/upper" "$copy/work" "$root" "$copy/archives"
    if ! mount -t overlay overlay \
        -o "lowerdir=$pristine,upperdir=$copy/upper,workdir=$copy/work" "$root" 2>/dev/null; then
        # No overlay file system here: a plain copy.
        cp -a "$pristine/." "$root/"
    fi
    # The shared archive, linked in and out, so that no two runs share apt's
    # own archive folder (apt would refuse the second at once).
    find "$cache" -maxdepth 1 -name '*.deb' -exec ln -t "$copy/archives" {} + 2>/dev/null || true
    mount_in /var/cache/apt/archives --bind "$copy/archives"
    mount_in /proc -t proc proc
    mount_in /dev --bind /dev
    mount_in /dev/pts --bind /dev/pts
    mount_in /dev/shm -t tmpfs tmpfs -o mode=1777,nosuid,nodev
    mount_in /tmp -t tmpfs tmpfs -o mode=1777,nosuid,nodev
    cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    # A clean copy of the tracked files, as a clone would hold them.
    mkdir -p "$root/root/zumpling"
    git -C "$here" ls-files -z --cached |
        (cd "$here" && tar --null -T - --ignore-failed-read -cf - 2>/dev/null) |
        tar -x -C "$root/root/zumpling"
}

mount_in() { # <target in the copy> <mount arguments...>
    target=$root$1
    shift
    mkdir -p "$target"
    mount "$@" "$target"
}

# The .deb files this copy downloaded join the shared archive; the copy goes.
drop_copy() {
    [ -n "$copy" ] || return 0
    mkdir -p "$cache"
    for f in "$copy"/archives/*.deb; do
        [ -f "$f" ] && [ ! -e "$cache/${f##*/}" ] && ln "$f" "$cache/" 2>/dev/null || true
    done
    unmount_under "$copy"
    remove_tree "$copy"
    copy=""
    root=""
}

cleanup() {
    rc=$?
    trap - EXIT INT TERM HUP
    # Whatever of the run still goes (a step cut short) ends first: every
    # other process of the namespace.
    kill -KILL -1 2>/dev/null || true
    end_procs_in "$run" || rc=1
    drop_copy || rc=1
    remove_tree "$run" || rc=1
    exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Runs a command in the copy, as root on a console of no kind, in the
# background so that a signal to the run is taken at once. With "net", in a
# network namespace of its own: an X server's abstract socket there meets
# no other run's, nor the machine's.
in_root() { # <command> [net]
    ${2:+unshare --$2} chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive /bin/sh -c "$1" </dev/null &
    wait $!
}

# Fails when a step left a process running in the copy (and ends them).
no_process_left() { # <step>
    pids=$(procs_in "$root")
    [ -z "$pids" ] && return 0
    warn "$1 left processes running:"
    # shellcheck disable=SC2086
    describe_procs $pids >&2
    end_procs_in "$root"
    return 1
}

installed() { in_root 'dpkg-query -W -f "\${db:Status-Abbrev} \${Package}\n" | sed -n "s/^ii  *//p" | sort'; }

# What installing the packages of the sections would add (apt's own answer,
# before the command runs), so that the command can be held to it.
would_install() { # <sections...> (every section when none is named)
    in_root "cd /root/zumpling && apt-get install -s -q --no-install-recommends \
        \$(scripts/install-deps.sh --list $*) | sed -n 's/^Inst \([^ ]*\).*/\1/p' | sed 's/:.*//' | sort"
}

# The packages a step added, held to what apt said it would add.
check_added() { # <step> <before file> <expected file>
    installed >"$copy/after"
    comm -13 "$2" "$copy/after" >"$copy/added"
    if ! cmp -s "$copy/added" "$3"; then
        warn "$1 installed other packages than its sections need:"
        diff "$3" "$copy/added" | sed -n -e 's/^</  not installed:/p' -e 's/^>/  not in its sections:/p' >&2
        return 1
    fi
    log "$1 installed $(wc -l <"$copy/added") packages"
}

first_step() {
    log "the README's first step: apt-get install make git"
    in_root 'apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends make git >/dev/null'
}

# --- the run ----------------------------------------------------------------
command -v debootstrap >/dev/null 2>&1 || "$here/scripts/install-deps.sh" debian
mkdir -p "$cache"
remove_dead_runs
make_pristine
started=$(date +%s)

log "a fresh copy: make deb"
make_copy deb
first_step
installed >"$copy/before"
would_install build compiler package >"$copy/expected"
in_root 'cd /root/zumpling && make deb'
check_added "make deb" "$copy/before" "$copy/expected"
no_process_left "make deb"
cp "$root"/root/zumpling/build-deb/zumpling_*.deb "$run/"
drop_copy

log "a fresh copy: make run"
make_copy test
first_step
installed >"$copy/before"
would_install build compiler play >"$copy/expected"
# No display here: the game is built and started, says so and ends with status 1.
if in_root 'cd /root/zumpling && make run' >"$copy/run.log" 2>&1; then
    cat "$copy/run.log"
    warn "make run without a display succeeded"
    exit 1
fi
if [ ! -x "$root/root/zumpling/build/app/zumpling" ] || ! tail -n 3 "$copy/run.log" | grep -q 'run\] Error 1'; then
    tail -n 30 "$copy/run.log" >&2
    warn "make run did not build and start the game"
    exit 1
fi
check_added "make run" "$copy/before" "$copy/expected"
no_process_left "make run"

log "make run under xvfb-run: the window, then SIGTERM"
installed >"$copy/before-x"
in_root 'apt-get install -y -q --no-install-recommends xvfb xauth xdotool >/dev/null'
in_root 'cd /root/zumpling && xvfb-run -a -s "-screen 0 1024x768x24" sh -c "
    make run >/tmp/run-x.log 2>&1 & make=\$!
    win=\$(timeout 120 xdotool search --sync --onlyvisible --class \"^Zumpling\$\" | head -n1)
    [ -n \"\$win\" ] || { cat /tmp/run-x.log; echo no window >&2; kill \$make; exit 1; }
    pid=\$(xdotool getwindowpid \$win)
    echo \"the window \$win of process \$pid\"
    kill -TERM \$pid
    wait \$make && status=0 || status=\$?
    cat /tmp/run-x.log
    echo \"make run ended with status \$status\"
    exit \$status"' net
installed >"$copy/after-x"
# Out again, so that make test must install them itself.
in_root "apt-get purge -y -q $(comm -13 "$copy/before-x" "$copy/after-x" | tr '\n' ' ') >/dev/null"
no_process_left "make run under xvfb-run"

log "make test"
installed >"$copy/before"
would_install >"$copy/expected" # every section
in_root 'cd /root/zumpling && make test'
check_added "make test, after make run," "$copy/before" "$copy/expected"
no_process_left "make test"

if $then_given; then
    log "the command given: $then_cmd"
    # On a line of its own, so that the whole command runs in the project's
    # folder, a list with & or ; in it too.
    in_root "cd /root/zumpling || exit
$then_cmd" && then_status=0 || then_status=$?
    log "the command given ended with status $then_status"
    if ! no_process_left "the command given" && [ "$then_status" -eq 0 ]; then
        then_status=1
    fi
    [ "$then_status" -eq 0 ] || exit "$then_status"
fi

log "autopkgtest (null runner) on the package of the first copy"
mkdir -p "$root/root/zumpling/build-deb"
cp "$run"/zumpling_*.deb "$root/root/zumpling/build-deb/"
in_root 'cd /root/zumpling && autopkgtest --output-dir /tmp/autopkgtest build-deb/zumpling_*.deb . -- null'
no_process_left "autopkgtest"
log "make deb, make run, make test and the autopkgtest passed in $(($(date +%s) - started)) s"
