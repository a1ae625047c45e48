#!/usr/bin/env bash
# A twenty-car race on one circuit seen as a player sees it: the program at 1280 x 720 in a virtual X server, the
# local driver and nineteen AI drivers, GO, and once the field is under way the chase, overhead and cockpit views of
# an AI car, asked for over DiDiv. Each view's screenshot is kept as <circuit>_<view>.png in the out folder; each
# must show the race (not the menus, not a dark or flat frame) and differ from the other two views.
# Usage: circuit_views.sh <korvane program> <game folder> <out folder> <DiDiv probe program> <circuit>
set -uo pipefail
program="$1" game="$2" out="$3" probe="$4" circuit="$5"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import convert compare
[ -x "$probe" ] || { echo "FAIL: no DiDiv probe at $probe"; exit 1; }
[ -f "$game/data/wld/$circuit.wld" ] || { echo "FAIL: no circuit $circuit in $game/data/wld"; exit 1; }

W=1280 H=720
e2e_prepare
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name %s\n' "$W" "$H" "$circuit" \
    > "$work/cfg.txt"
e2e_ports 13 1
port=$e2e_port
didiv="$work/didiv.txt" commands="$work/didiv_commands.txt"
fail_more() { echo "--- DiDiv (without car lines)"; grep -v '^car ' "$didiv" 2> /dev/null | tail -40; }
e2e_start_xvfb 1280x720
e2e_start_with_probe SDL_AUDIODRIVER=dummy "$program"
logo_shown() { ! rgb_test dark $((W / 2)) $((H / 2)); }
wait_for 90 logo_shown || fail "the title showed nothing"
reach_entry || fail "the entry screen did not appear"

start_field_race 19
grid="$(last_shot grid)"
# The field under way: an AI car past 8 m/s.
wait_for 600 ai_under_way || fail "no AI car got under way"

# A view's picture: the race, not a menu over it or the setup screen, lit, and not flat (a sky alone, a blank
# frame): its grey levels spread at least as a road with cars and trackside does.
spread() { convert "$1" -colorspace Gray -format '%[fx:int(1000*standard_deviation)]' info:; }
lit() { convert "$1" -colorspace Gray -resize '1x1!' -format '%[fx:int(255*mean)]' info:; }
differs() { # <a> <b>: more than a fifth of the pixels differ by more than 10 %
    local n
    n=$(compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 | sed 's/[^0-9].*//')
    [ "${n:-0}" -gt $((W * H / 5)) ]
}
followed=$(players_of_kind 2 | tail -n1)
names=(chase overhead cockpit)
types=(0 1 3)
for i in 0 1 2; do
    ask_view "$followed" "${types[$i]}" || fail "the ${names[$i]} view of AI car $followed was not taken"
    frames_pass 3 || fail "the program stopped answering"
    shot "${circuit}_${names[$i]}"
    picture="$(last_shot "${circuit}_${names[$i]}")"
    ! on_setup && ! game_menu || fail "the ${names[$i]} view shows the menus"
    l=$(lit "$picture") s=$(spread "$picture")
    echo "$circuit ${names[$i]} view: brightness $l, spread $s"
    [ "${l:-0}" -gt 40 ] || fail "the ${names[$i]} view is dark ($l)"
    [ "${s:-0}" -gt 60 ] || fail "the ${names[$i]} view is flat (spread $s)"
    differs "$picture" "$grid" || fail "the ${names[$i]} view looks like the setup screen"
    cp "$picture" "$out/${circuit}_${names[$i]}.png"
done
differs "$out/${circuit}_chase.png" "$out/${circuit}_overhead.png" &&
    differs "$out/${circuit}_chase.png" "$out/${circuit}_cockpit.png" &&
    differs "$out/${circuit}_overhead.png" "$out/${circuit}_cockpit.png" || fail "two of the views look alike"
running || fail "the program ended during the race"

leave_race_and_exit
echo "PASS: $circuit, chase, overhead and cockpit views in $out"
