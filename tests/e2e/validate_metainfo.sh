#!/bin/bash
# Validates the game's AppStream metadata with the system's appstreamcli.
# Usage: validate_metainfo.sh <metainfo file>
#
# One warning is accepted, by name: url-homepage-missing. The game has no
# homepage, and inventing one would send players to an address nobody keeps.
# AppStream 1.0 (Debian 13) warns of it; 0.16 (Debian 12) does not. Any other
# warning or error fails.
set -u
accepted='url-homepage-missing'
out=$(appstreamcli validate --no-net "$1" 2>&1)
rc=$?
echo "$out"
[ "$rc" -eq 0 ] && exit 0
# Lines such as "W: org.zumpling.Zumpling:~: url-homepage-missing".
bad=$(grep -E '^[EW]: ' <<<"$out" | awk '{print $NF}' | grep -vx "$accepted" || true)
if [ -n "$bad" ] || ! grep -qE '^[EW]: ' <<<"$out"; then
    echo "FAIL: the metainfo does not validate${bad:+: }$(echo $bad)" >&2
    exit 1
fi
echo "(accepted: $accepted; the game has no homepage)"
