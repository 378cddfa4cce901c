#!/bin/sh
# Runs `make test` in a fresh minimal Debian system of the given release, as a
# new player who builds from source would: the system is made once with
# debootstrap, a clean copy of the tracked files goes into it, and there the
# README's steps run (make and git, then `make test`), followed by `make deb`
# and the package's own autopkgtest against the package built there.
#
# Usage: test-in-debian.sh <release>          (e.g. trixie; as root or with sudo)
#
# The system lives in $ZUMPLING_DEBIAN_ROOTS/<release> (by default under
# /var/cache/zumpling/debian), outside anything `make clean` removes, and a
# second run reuses it. Only /proc, /dev, /dev/pts, /dev/shm and a private /tmp
# are mounted in it, and they are unmounted whatever happens. Nothing in it is
# ever deleted while something is mounted there, and deletes never leave its
# file system, so they cannot reach the machine's own /dev through a mount.
set -eu
release=${1:?usage: test-in-debian.sh <release>}
case $release in *[!a-z0-9-]* | -*) echo "not a release name: $release" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")/.." && pwd)

if [ "$(id -u)" -ne 0 ]; then
    exec sudo ZUMPLING_DEBIAN_ROOTS="${ZUMPLING_DEBIAN_ROOTS:-}" "$0" "$@"
fi

base=${ZUMPLING_DEBIAN_ROOTS:-/var/cache/zumpling/debian}
root=$base/$release
# Made by debootstrap into a folder of its own, renamed when complete: a run
# that was cut short leaves only the partial folder, which the next one redoes.
partial=$root.partial
log() { echo "test-in-debian($release): $*"; }

# True when anything is mounted at or below the folder.
mounted_under() {
    awk -v d="$1" '$5 == d || index($5, d "/") == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo
}

# Deletes a folder of the test systems, never while anything is mounted in it
# and never beyond its own file system.
remove_tree() {
    [ -e "$1" ] || return 0
    if mounted_under "$1"; then
        echo "test-in-debian: $1 still has mounts; not removing it" >&2
        return 1
    fi
    rm -rf --one-file-system -- "$1"
}

mounts=""
unmount_all() {
    # The reverse of the order they were made in.
    for m in $mounts; do
        umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
    done
    mounts=""
    if mounted_under "$root"; then
        echo "test-in-debian: mounts left under $root:" >&2
        awk -v d="$root" 'index($5, d "/") == 1 { print "  " $5 }' /proc/self/mountinfo >&2
    fi
}
trap 'unmount_all' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

mount_one() { # <target below root> <mount arguments...>
    target=$root$1
    shift
    mkdir -p "$target"
    mount "$@" "$target"
    mounts="$target $mounts"
}

if ! command -v debootstrap >/dev/null 2>&1; then
    "$here/scripts/install-deps.sh"
fi

mkdir -p "$base"
if [ ! -d "$root" ]; then
    remove_tree "$partial"
    log "making a minimal $release system in $root"
    # The default mirror, the one apt uses here.
    debootstrap --variant=minbase "$release" "$partial" >"$base/$release.debootstrap.log" 2>&1 || {
        tail -n 20 "$base/$release.debootstrap.log" >&2
        exit 1
    }
    mv "$partial" "$root"
fi

# A clean copy of the tracked files, as a clone would hold them.
src=$root/root/zumpling
remove_tree "$src"
mkdir -p "$src"
git -C "$here" ls-files -z --cached |
    (cd "$here" && tar --null -T - --ignore-failed-read -cf - 2>/dev/null) |
    tar -x -C "$src"
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

mount_one /proc -t proc proc
mount_one /dev --bind /dev
mount_one /dev/pts --bind /dev/pts
mount_one /dev/shm -t tmpfs tmpfs -o mode=1777,nosuid,nodev
mount_one /tmp -t tmpfs tmpfs -o mode=1777,nosuid,nodev

in_root() {
    chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive /bin/sh -c "$1"
}

log "the README's first step: apt-get install make git"
in_root 'apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends make git >/dev/null'

log "make test"
in_root 'cd /root/zumpling && make test'

log "make deb"
in_root 'cd /root/zumpling && make deb'

# The autopkgtest runs the installed package; whatever its runner installs
# (the package and its test dependencies) is removed again afterwards, so the
# next run starts from the same system.
log "autopkgtest (null runner)"
in_root 'dpkg-query -W -f "\${Package}\n" | sort >/tmp/before-autopkgtest'
rc=0
in_root 'cd /root/zumpling && autopkgtest --output-dir /tmp/autopkgtest \
    build-deb/zumpling_*.deb . -- null' || rc=$?
in_root 'dpkg-query -W -f "\${Package}\n" | sort >/tmp/after-autopkgtest
    added=$(comm -13 /tmp/before-autopkgtest /tmp/after-autopkgtest)
    [ -z "$added" ] || apt-get purge -y -q $added >/dev/null'
[ "$rc" -eq 0 ] || { log "autopkgtest failed (status $rc)"; exit 1; }
log "make test, make deb and the autopkgtest passed"
