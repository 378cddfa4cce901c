#!/bin/bash
# Installs the build into a fresh prefix and checks what a desktop needs:
# the program, a valid menu entry, the icon at every size, valid metadata.
# Usage: install_test.sh <build dir>
set -eu
build=$1
prefix=$(mktemp -d /tmp/zumpling-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/zumpling" ] || fail "no bin/zumpling"
[ -f "$prefix/share/man/man6/zumpling.6" ] || fail "no manual page"
grep -q 'WenQuanYi Micro Hei' "$prefix/share/doc/zumpling/glyphs-license.txt" &&
    grep -q 'Apache License' "$prefix/share/doc/zumpling/glyphs-license.txt" ||
    fail "no licence for the glyphs the program carries"
desktop-file-validate "$prefix/share/applications/org.zumpling.Zumpling.desktop" ||
    fail "desktop entry"
"$(dirname "$0")/validate_metainfo.sh" "$prefix/share/metainfo/org.zumpling.Zumpling.metainfo.xml" ||
    fail "metainfo"
for size in 16 32 64 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/zumpling.png"
    [ -f "$icon" ] || fail "no icon at $size"
    got=$(identify -format '%wx%h' "$icon")
    [ "$got" = "${size}x${size}" ] || fail "icon $size is $got"
done
# Drawn at each size, not scaled: the small icons are not copies of the big one.
a=$(convert "$prefix/share/icons/hicolor/256x256/apps/zumpling.png" -resize 16x16 RGBA:- | md5sum)
b=$(convert "$prefix/share/icons/hicolor/16x16/apps/zumpling.png" RGBA:- | md5sum)
[ "$a" != "$b" ] || fail "the 16-pixel icon is the 256-pixel one scaled"
# Nothing else is needed from the build tree at run time.
ldd "$prefix/bin/zumpling" | grep -q "not found" && fail "missing libraries"
echo "installed and valid"
