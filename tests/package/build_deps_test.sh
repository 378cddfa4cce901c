#!/bin/bash
# The Build-Depends of debian/control and the build section of
# deps/debian-packages.txt name the same packages (debhelper-compat stands for
# debhelper, which the list must hold too).
# Usage: build_deps_test.sh <source dir>
set -eu
src=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

control=$(perl -MDpkg::Control::Info -MDpkg::Deps -e '
    my $src = Dpkg::Control::Info->new($ARGV[0])->get_source();
    my $deps = deps_parse($src->{"Build-Depends"}, build_dep => 1, union => 1);
    print "$_\n" for sort map { $_->{package} } $deps->get_deps();
' "$src/debian/control")
[ -n "$control" ] || fail "no Build-Depends read from debian/control"

list="$src/deps/debian-packages.txt"
# The section under the "# build" heading, up to the next blank line.
section=$(awk '/^# build( |$)/ {on = 1; next} on && /^[[:space:]]*$/ {exit} on && !/^#/ {print $1}' "$list" | sort)
[ -n "$section" ] || fail "no build section in deps/debian-packages.txt"

if [ "$(grep -vx debhelper-compat <<<"$control")" != "$section" ]; then
    diff <(grep -vx debhelper-compat <<<"$control") <(echo "$section") |
        sed -e 's/^</  only in debian\/control:/' -e 's/^>/  only in the build section:/' | grep only >&2 || true
    fail "debian/control's Build-Depends and the build section of deps/debian-packages.txt differ"
fi
if grep -qx debhelper-compat <<<"$control"; then
    grep -qx debhelper "$list" || fail "debian/control builds with debhelper, deps/debian-packages.txt lacks it"
fi
echo "the same $(wc -l <<<"$section") build packages in both"
