#!/bin/bash
# The whole game under bad conditions: it starts, plays and ends with status 0
# with a garbage store (kept aside), with a store folder it cannot write (and
# says why), with a FIFO in the store's place, without a sound server, with the
# sound server killed mid-game, without a CJK font, and on a screen of twice
# the density.
# Usage: faults_test.sh <zumpling binary> <probe binary>
. "$(dirname "$0")/xsession.sh"
game=$1
PROBE=$2
start_x

# play_a_little [scale]: opens the game, picks and removes groups for a few
# moves, opens the menu once, and ends it with Esc.
play_a_little() {
    local scale=${1:-1}
    start_game "$game"
    panel_origin
    PX=$((WX + 14 * scale))
    PY=$((WY + 14 * scale))
    for i in 1 2 3 4 5; do
        local x=$(((18 * (i * 2) + 9) * scale)) y=$(((31 + 18 * (12 - i) + 9) * scale))
        twice $((PX + x)) $((PY + y))
    done
    xdotool mousemove $((PX + 212 * scale)) $((PY + 278 * scale)) click 3
    popup_shown
    xdotool key Escape
    menu_closed
    kill -0 "$GAME_PID" || fail "the game died while playing"
    xdotool windowfocus --sync "$WIN" key Escape
    wait_exit
}

# twice <x> <y>: two clicks on a bubble, which select its group and remove it
# (a quick second click is just another press for the game), and then the
# screen settled.
twice() {
    xdotool mousemove "$1" "$2" click 1 click 1
    shot "$WORK/after-clicks.png"
}


store="$XDG_CONFIG_HOME/Zumpling"

echo "-- a garbage store, kept aside whole"
mkdir -p "$store"
head -c 3000 /dev/urandom >"$WORK/garbage"
cp "$WORK/garbage" "$store/registry.reg"
play_a_little
store_has_four_values
aside=$(ls "$store"/registry.reg.unreadable-* 2>/dev/null) || fail "nothing kept aside: $(ls "$store")"
[ "$(echo "$aside" | wc -l)" -eq 1 ] || fail "kept aside more than once: $aside"
cmp -s "$WORK/garbage" "$aside" || fail "the copy kept aside differs"
grep -q "kept aside as $aside" "$WORK/game.log" || fail "no log line names the copy: $(cat "$WORK/game.log")"
rm -rf "$store"
echo ok

echo "-- a store folder that cannot be written (a plain file in its place)"
echo "not a folder" >"$store"
play_a_little
[ -f "$store" ] || fail "the plain file was replaced"
grep -q "Not a directory" "$WORK/game.log" || fail "no log line says why: $(cat "$WORK/game.log")"
rm -f "$store"
echo ok

echo "-- a FIFO in the store's place"
mkdir -p "$store"
mkfifo "$store/registry.reg"
play_a_little
[ -p "$store/registry.reg" ] || fail "the FIFO was replaced"
grep -q "not a regular file" "$WORK/game.log" || fail "no log line says why: $(cat "$WORK/game.log")"
rm -rf "$store"
echo ok

echo "-- no sound server, the background music switched on"
export PULSE_SERVER="unix:$WORK/no-such-server"
start_game "$game"
panel_origin
music_on
for i in 1 2 3; do
    twice $((PX + 18 * i * 3 + 9)) $((PY + 31 + 18 * 12 + 9))
done
kill -0 "$GAME_PID" || fail "the game died without a sound server"
xdotool windowfocus --sync "$WIN" key Escape
wait_exit
unset PULSE_SERVER
echo ok

echo "-- the sound server killed mid-game"
start_pulse
start_game "$game"
panel_origin
music_on
for i in 1 2 3 4 5 6; do
    [ "$i" = 3 ] && kill_pulse
    twice $((PX + 18 * i * 2 + 9)) $((PY + 31 + 18 * 12 + 9))
done
kill -0 "$GAME_PID" || fail "the game died with its sound server"
xdotool windowfocus --sync "$WIN" key Escape
wait_exit
store_has_four_values
echo ok

echo "-- no CJK font"
mkdir -p "$WORK/fonts"
cat >"$WORK/fonts/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/liberation2</dir>
  <dir>/usr/share/fonts/truetype/liberation</dir>
  <cachedir>$WORK/fonts/cache</cachedir>
</fontconfig>
CONF
FONTCONFIG_FILE="$WORK/fonts/fonts.conf" play_a_little
[ -z "$(FONTCONFIG_FILE="$WORK/fonts/fonts.conf" fc-list :lang=zh)" ] || fail "a CJK font was still found"
store_has_four_values
echo ok

echo "-- twice the density"
QT_SCALE_FACTOR=2 start_game "$game"
geom=$(xwininfo -id "$WIN" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$geom" = "492x670" ] || fail "window at 2x is $geom"
kill "$GAME_PID"
wait_exit
QT_SCALE_FACTOR=2 play_a_little 2
store_has_four_values
echo ok
