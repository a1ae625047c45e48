#!/usr/bin/env bash
# The layout editor in the real program under a virtual X server: a race from the menus, Shift+U opens the editor
# over it, the camera following the car on a double click and let go, the interface hidden and shown, a stored view
# recalled, the edit panel, the camera flown up and forward with the arrow keys, three cones placed with the mouse
# and the O key, the marshall tools' ring shown at the pointer, the cones merged by "optimise", the layout saved
# under a typed name, the editor left; the race ended, the stored view found in the track's views file, the layout
# chosen on the track screen, a new race with the layout laid on the track and driven through. An external program
# of the test (the DiDiv probe) hears the program's message lines and counts its frames. Screenshots of each step
# go to <out>/shots.
# Usage: layout_editor.sh <korvane program> <game folder> <out folder> <DiDiv probe program>
set -uo pipefail
program="$1" game="$2" out="$3" probe="$4"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import convert compare
[ -x "$probe" ] || { echo "FAIL: no DiDiv probe at $probe"; exit 1; }

W=1024 H=576
e2e_prepare
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name Harrowvale\n' "$W" "$H" > "$work/cfg.txt"
e2e_ports 6 1
port=$e2e_port
didiv="$work/didiv.txt" commands="$work/didiv_commands.txt"
e2e_start_xvfb 1024x576

# hold <key> <seconds>: a key held down that long (the camera keys fly for as long as they are held).
hold() {
    xdotool keydown "$1"
    sleep "$2"
    xdotool keyup "$1"
}
# point <x> <y>: the pointer there, and a frame that has taken the move (a key acts where the pointer is).
point() {
    xdotool mousemove --window "$window" "$(px "$1")" "$(py "$2")"
    frames_pass 2 || fail "the program ran no frames"
}
layout_file() { ls "$work"/data/layout/*_e2econes.lyt 2> /dev/null | head -n1; }
count_of() { grep -c -- "$1" "$work/deb.log" 2> /dev/null; }
# more_than <count> <text>: the log holds the text more often than that.
more_than() { [ "$(count_of "$2")" -gt "$1" ]; }
start_race() {
    local before
    before=$(count_of "Race started")
    click 0.875 0.925
    wait_for 120 more_than "$before" "Race started" || fail "GO started no race"
    wait_for 60 eval '! go_shown' || fail "the race did not show"
}
# The whole window differs from a shot (by more than a few pixels).
window_differs_from() {
    shot "$2"
    [ "$(compare -metric AE -fuzz 5% "$(last_shot "$1")" "$(last_shot "$2")" null: 2>&1 | sed 's/[^0-9].*//')" -gt 500 ]
}

e2e_start_with_probe SDL_AUDIODRIVER=dummy "$program"
reach_entry || fail "the entry screen did not appear"
click 0.625 -0.0625
wait_for 120 on_setup || fail "Single player did not open the setup screen"
shot "setup"
start_race
shot "race"

# The editor over the race.
key shift+u
wait_for 60 logged "Layout editor opened" || fail "Shift+U did not open the layout editor"
shot "editor_open"

# The camera: a double click on the car follows it, "stop" lets it go. The editor counts a double click in its
# frames' time (250 ms): the two clicks go at once, and again should a slow frame have come between them.
for _ in 1 2 3; do
    logged "Layout editor camera follows Tester" && break
    xdotool mousemove --window "$window" "$(px 0)" "$(py 0.75)" click --repeat 2 --delay 1 1
    wait_for 10 logged "Layout editor camera follows Tester"
done
logged "Layout editor camera follows Tester" || fail "a double click on the car did not follow it"
shot "editor_following"
click -0.42 0.825  # "stop"
wait_for 60 logged "Layout editor camera free" || fail "stop did not let the car go"
# SPACE hides the editor's interface (its row of buttons along the bottom, drawn over the picture) and shows it
# again: the row looks like it did before, and unlike it looked hidden.
row_shot() { import -window root -crop "${W}x$((H / 20))+0+$((H - H / 20))" "$work/row_$1.png" 2> /dev/null; }
rmse_of() { compare -metric RMSE "$work/row_$1.png" "$work/row_$2.png" null: 2>&1 | sed 's/.*(\(.*\)).*/\1/'; }
row_hidden() { row_shot hidden; awk -v d="$(rmse_of hidden shown)" 'BEGIN { exit !(d > 0.05) }'; }
row_shown_again() {
    row_shot again
    awk -v a="$(rmse_of again shown)" -v b="$(rmse_of again hidden)" 'BEGIN { exit !(a < b / 3) }'
}
row_shot shown
key space
wait_for 60 row_hidden || fail "SPACE did not hide the editor's interface"
shot "editor_hidden"
key space
wait_for 60 row_shown_again || fail "SPACE did not show the editor's interface again"
# A view stored with Shift+5 comes back with Ctrl+5.
key shift+5
wait_for 60 heard "^msg Stored view in slot 5" || fail "Shift+5 stored no view"
shot "editor_view_stored"
hold Up 0.5
wait_for 60 window_differs_from editor_view_stored editor_moved || fail "Up did not move the camera"
key ctrl+5
# The recalled picture is the stored one again, not the one the camera had moved to.
rmse() { compare -metric RMSE "$(last_shot "$1")" "$(last_shot "$2")" null: 2>&1 | sed 's/.*(\(.*\)).*/\1/'; }
recalled() {
    shot "editor_view_recalled"
    stored=$(rmse editor_view_stored editor_view_recalled)
    moved=$(rmse editor_moved editor_view_recalled)
    awk -v a="$stored" -v b="$moved" 'BEGIN { exit !(a < b / 1.5) }'
}
wait_for 60 recalled || fail "the recalled view does not look like the stored one (differences $stored and $moved)"

click -0.56 0.96  # "edit"
hold ctrl+Up 1.2
hold Up 0.6
shot "editor_flown"

# Three cones: the first kind of the cone category, then O with the pointer on the road ahead.
click -0.925 -0.8675
for spot in "0.0 0.3" "-0.15 0.2" "0.15 0.1"; do
    read -r x y <<< "$spot"
    point "$x" "$y"
    key o
done
frames_pass 2
shot "editor_cones"
# The marshall tools: the pointer shows the restricted area O would place, a red ring lying on the road (seen
# from above: marks that faced down were never seen).
red_share() {
    convert "$(last_shot "$1")" -fuzz 15% -fill white -opaque red -fill black +opaque white -format "%[fx:mean]" info:
}
ring_shown() {
    shot "editor_circle_preview"
    after=$(red_share editor_circle_preview)
    awk -v a="$before" -v b="$after" 'BEGIN { exit !(b > a + 0.0005) }'
}
before=$(red_share editor_cones)
click -0.125 -0.925  # "marshall"
point 0.1 0.2
wait_for 60 ring_shown || fail "no red ring at the pointer with the marshall tools (red share $before before, $after with them)"
click -0.766 -0.925  # back to "cones"
# "more", then "optimise": the cones merge into a mesh of their own.
click -0.38 0.96
click -0.51 0.3225
wait_for 60 logged "Meshes : " || fail "optimise merged nothing"
shot "editor_optimised"
click -0.38 0.96

# "Save changes" at the top right, a name typed after the track code, Enter.
click 0.775 -0.83
wait_for 60 dialog_shown || fail "\"Save changes\" asked for no name"
type_text "e2econes" || fail "the program ran no frames"
key Return
wait_for 60 logged "Layout saved: .*e2econes (3 objects" || fail "the layout was not saved with its three cones"
[ -n "$(layout_file)" ] || fail "no layout file data/layout/*_e2econes.lyt"
size=$(stat -c %s "$(layout_file)")
[ "$size" -eq $((12 + 3 * 8)) ] || fail "the layout file holds $size bytes, not a header and three records"
shot "editor_saved"
key Escape
wait_for 60 logged "Layout editor closed" || fail "Escape did not close the editor after saving"

# End the race, choose the layout on the track screen, race again.
key Escape
wait_for 60 game_menu || fail "Esc opened no in-game menu"
click -0.825 0.925
wait_for 120 on_setup || fail "end race did not return to the setup screen"
# The session's end wrote the track's stored views: a header, the slot count and ten slots of 28 bytes, slot 5
# used, as a free camera view.
views=$(ls "$work"/data/views/*.tvw 2> /dev/null | head -n1)
[ -n "$views" ] || fail "no stored views file data/views/*.tvw"
[ "$(stat -c %s "$views")" -eq $((8 + 4 + 10 * 28)) ] || fail "the views file holds $(stat -c %s "$views") bytes"
slot5=$(od -An -tu1 -j $((8 + 4 + 5 * 28)) -N2 "$views" | tr -s ' ')
[ "$slot5" = " 1 1" ] || fail "slot 5 of the views file is not a stored free view:$slot5"
# "Track", the newest layout (the first of the list), OK.
groups_shown() { [ "$(brightness $((W * 600 / 800)) $((H * 260 / 600)) $((W * 180 / 800)) $((H * 160 / 600)))" -gt 55 ] 2> /dev/null; }
click -0.775 -0.155
wait_for 120 groups_shown || fail "\"Track\" opened no track screen"
shot "track_screen"
click_changing -0.7 0.30 -1 0.2 -0.4 0.4 || fail "the layout was not chosen"
shot "track_layout"
click -0.8 0.95  # OK
wait_for 300 eval 'on_setup && ! groups_shown' || fail "the track screen did not return to the setup screen"
start_race
shot "race_with_layout"

# The editor reports the layout it finds on the track; leave it and drive through the cones.
key shift+u
wait_for 60 more_than 1 "Layout editor opened" || fail "the editor did not open over the second race"
grep "Layout editor opened" "$work/deb.log" | tail -n1 | grep -q "3 layout objects" ||
    fail "the second race has not the saved layout: $(grep 'Layout editor opened' "$work/deb.log" | tail -n1)"
shot "editor_second_race"
key Escape
wait_for 60 more_than 1 "Layout editor closed" || fail "the editor did not close"
xdotool mousemove --window "$window" "$(px 0)" "$(py 0)"
key s
xdotool mousedown 1
shot "driving_through"
frames_pass 20
shot "driving_on"
xdotool mouseup 1
running || fail "the program ended while driving through the layout"
echo "PASS: layout editor from Shift+U to a race through the saved layout"
