#!/bin/sh
# Installs the Debian packages of deps/debian-packages.txt that are missing,
# through sudo when not root. Does nothing when all are there.
#
# Usage: install-deps.sh [section...]      the packages of those sections
#                                          (every section when none is named)
#        install-deps.sh --list [section...]   prints the packages, one a line
#
# A section is the block under a "# <name>" heading, up to the next blank line.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
list="$here/deps/debian-packages.txt"

print=false
if [ "${1:-}" = --list ]; then
    print=true
    shift
fi

# The packages of the named sections (all when none is named); an unknown
# section name is an error, so a typo in the Makefile cannot install nothing.
packages=$(awk -v want=" $* " '
    BEGIN { n = split(want, w, " "); for (i = 1; i <= n; i++) asked[w[i]] = 1; first = 1 }
    /^[[:space:]]*$/ { on = 0; first = 1; next }
    first && /^# [a-z]/ {
        name = $2; sub(/[^a-z0-9-]+$/, "", name)
        on = 1; first = 0; seen[name] = 1; keep = (n == 0 || (name in asked)); next
    }
    { first = 0 }
    /^[[:space:]]*#/ { next }
    on && keep { print $1 }
    END { for (s in asked) if (!(s in seen)) { print "install-deps.sh: no section " s > "/dev/stderr"; exit 2 } }
' "$list")

if $print; then
    [ -z "$packages" ] || printf '%s\n' $packages
    exit 0
fi

missing=""
for pkg in $packages; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $pkg"
    fi
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
# No package may stop at a question: sudo drops the environment, so the
# setting goes through it on apt's command line.
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
