#!/bin/bash
# The Debian package, built from a copy of the tree and checked as a player's
# system would get it: lintian clean, the files where Debian puts a game's,
# the fonts it needs among its dependencies, a valid menu entry and metadata,
# and the program from the package playing under a private X server.
# Nothing is installed: the package is unpacked into a temporary folder.
# Usage: package_test.sh <source dir>
src=$(cd "$1" && pwd)
. "$src/tests/e2e/xsession.sh"
# The game's output is looked at here as a player's session has it: without
# the trace of the presses that the other tests switch on.
export QT_LOGGING_RULES="$QT_LOGGING_RULES;zumpling.input=false"

# One version everywhere: the project's, the package's, the latest release's.
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
project=$(sed -n 's/^project(Zumpling VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
release=$(grep -o '<release version="[^"]*"' "$src/res/desktop/org.zumpling.Zumpling.metainfo.xml" | head -n1 | cut -d'"' -f2)
[ "$version" = "$project" ] || fail "debian/changelog is at $version, the project at $project"
[ "$release" = "$project" ] || fail "the latest AppStream release is $release, the project $project"

out="$WORK/deb"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
# Source and binary, so that lintian sees debian/ itself as well as the package.
DEB_BUILD_OPTIONS="parallel=$jobs nocheck" "$src/scripts/build-deb.sh" "$out" --build=full >"$WORK/build.log" 2>&1 || {
    tail -n 40 "$WORK/build.log" >&2
    fail "package build"
}
deb="$out/zumpling_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb"
[ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$out")"

# lintian on the source, the package and the upload that carries them.
rc=0
lintian --fail-on error,warning --display-info --pedantic "$out"/*.changes >"$WORK/lintian.log" 2>&1 || rc=$?
tags=$(grep -v '^running with root privileges' "$WORK/lintian.log" || true)
echo "lintian: ${tags:-no tags}"
[ "$rc" -eq 0 ] || fail "lintian"

# Files: exactly these, the program in /usr/games.
root="$WORK/root"
dpkg-deb -x "$deb" "$root"
# The lintian override of the missing homepage, where lintian knows its tag.
overrides=""
[ -f /usr/share/lintian/tags/a/appstream-metadata-validation-failed.tag ] &&
    overrides="usr/share/lintian/overrides/zumpling"
expected="usr/games/zumpling
usr/share/applications/org.zumpling.Zumpling.desktop
usr/share/doc/zumpling/changelog.gz
usr/share/doc/zumpling/copyright
usr/share/doc/zumpling/glyphs-license.txt.gz
usr/share/icons/hicolor/128x128/apps/zumpling.png
usr/share/icons/hicolor/16x16/apps/zumpling.png
usr/share/icons/hicolor/256x256/apps/zumpling.png
usr/share/icons/hicolor/32x32/apps/zumpling.png
usr/share/icons/hicolor/64x64/apps/zumpling.png
$overrides
usr/share/man/man6/zumpling.6.gz
usr/share/metainfo/org.zumpling.Zumpling.metainfo.xml"
expected=$(sed '/^$/d' <<<"$expected")
files=$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
if [ "$files" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$files") >&2 || true
    fail "the package's files"
fi
echo "files:"
echo "$files" | sed 's|^|  /|'

# The licence of the glyphs the program carries, in the copyright file and
# beside it.
copyright="$root/usr/share/doc/zumpling/copyright"
grep -q '^Files: doc/glyphs-license.txt' "$copyright" && grep -q 'WenQuanYi Micro Hei' "$copyright" &&
    grep -q '^License: Apache-2.0$' "$copyright" || fail "the copyright file does not state the glyphs' licence"
zcat "$root/usr/share/doc/zumpling/glyphs-license.txt.gz" | grep -q 'Apache License' ||
    fail "glyphs-license.txt lacks the licence's text"

# Dependencies: the fonts the texts are drawn in; the sound library at least
# recommended, a sound server never required.
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Depends: $depends"
echo "Recommends: ${recommends:-none}"
grep -q 'fonts-wqy-microhei | fonts-noto-cjk' <<<"$depends" || fail "no CJK font in Depends"
grep -q 'fonts-liberation2' <<<"$depends" || fail "no fonts-liberation2 in Depends"
grep -Eq 'pulseaudio|pipewire' <<<"$depends" && fail "a sound server in Depends"
grep -q 'libpulse0' <<<"$depends, $recommends" || fail "libpulse0 neither depended on nor recommended"
# Loaded at run time, the library is for Recommends; linked, shlibs puts it in Depends.
if ! readelf -d "$root/usr/games/zumpling" | grep -q 'NEEDED.*libpulse'; then
    grep -q 'libpulse0' <<<"$recommends" || fail "libpulse0 is loaded at run time but not recommended"
fi
ldd "$root/usr/games/zumpling" | grep -q "not found" && fail "missing libraries"
# The game uses Qt's private platform classes, which change between Qt
# releases: it installs only beside the Qt it was built against.
qt=$(pkg-config --modversion Qt6Core)
grep -Eq "(^|, )qt6-base(-private)?-abi \(= ${qt//./\\.}\)(,|$)" <<<"$depends" ||
    fail "Depends pins no Qt ABI of $qt"

desktop-file-validate "$root/usr/share/applications/org.zumpling.Zumpling.desktop" || fail "desktop entry"
"$src/tests/e2e/validate_metainfo.sh" "$root/usr/share/metainfo/org.zumpling.Zumpling.metainfo.xml" >"$WORK/appstream.log" 2>&1 || {
    cat "$WORK/appstream.log" >&2
    fail "metainfo"
}

# The program from the package: one click on the board, Esc, scores stored.
start_x
start_game "$root/usr/games/zumpling"
panel_origin
click_cell 5 6
xdotool windowfocus --sync "$WIN" key Escape
wait_exit
store_has_four_values
# An ordinary session writes nothing to standard error (nor out): a packaged
# game that traces every selected bubble there is a debug build.
[ -s "$WORK/game.log" ] && fail "the packaged game wrote: $(head -c 2000 "$WORK/game.log")"
echo "package built, lintian clean, files and dependencies as expected, game ran from it"
