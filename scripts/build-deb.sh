#!/bin/sh
# Builds the Debian package from a copy of the source tree as git sees it
# (tracked files only, so build folders and other leftovers stay out), and
# puts the .deb, .changes and .buildinfo into <output dir>.
# Usage: build-deb.sh <output dir> [dpkg-buildpackage options, -b by default]
# DEB_BUILD_OPTIONS is passed on; by default the build uses every core.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: build-deb.sh <output dir> [dpkg-buildpackage options]}
shift
[ $# -gt 0 ] || set -- -b
mkdir -p "$out"
out=$(cd "$out" && pwd)

version=$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)
work=$(mktemp -d "$out/src.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/zumpling-$version"
mkdir "$tree"
if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # The working copy of every tracked file: what a clean clone would hold,
    # with the changes not yet committed.
    git -C "$here" ls-files -z --cached |
        (cd "$here" && tar --null -T - --ignore-failed-read -cf - 2>/dev/null) |
        tar -x -C "$tree"
else
    tar -C "$here" --exclude='./build' --exclude='./build-*' -cf - . | tar -x -C "$tree"
fi

export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$(nproc 2>/dev/null || echo 2)}"
(cd "$tree" && dpkg-buildpackage -us -uc "$@")
for f in "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$work"/*.dsc "$work"/*.tar.*; do
    [ -e "$f" ] && mv -f "$f" "$out/"
done
echo "built: $out/zumpling_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb"
