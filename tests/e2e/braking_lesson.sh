#!/usr/bin/env bash
# The braking test in the real program under a virtual X server: a first run writes the player's profile, which is
# then given the first three lessons as passed, so that the list lets the sixth lesson ("Braking to a stop") be
# chosen. Its panel shows its texts and picture; OK starts its run on the autocross area, the car is driven off
# flat out with the wheel held straight and then braked to a stop, and the run ends by itself (a stop past the
# checkpoint finishes the car, else the time allowed runs out) with the result on the lesson's panel. An external
# program of the test (the DiDiv probe) follows the car: the throttle is let go once it is fast, the brake once it
# stands. The result's wording is not checked here (the headless lesson tests judge the runs). A screenshot of each
# step goes to <out>/shots.
# Usage: braking_lesson.sh <korvane program> <game folder> <out folder> <DiDiv probe program>
set -uo pipefail
program="$1" game="$2" out="$3" probe="$4"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import convert
[ -x "$probe" ] || { echo "FAIL: no DiDiv probe at $probe"; exit 1; }

W=1280 H=720
e2e_prepare
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name Harrowvale\nConfig 1\n' \
    "$W" "$H" > "$work/cfg.txt"
e2e_ports 8 1
port=$e2e_port
didiv="$work/didiv.txt" commands="$work/didiv_commands.txt"
e2e_start_xvfb 1280x720

confirm_shown() { rgb_test green 1260 700; }
# The lesson list's sixth row: a light bar right of the middle once it can be chosen, dark while it cannot.
sixth_row_open() { [ "$(brightness 650 256 200 10)" -gt 50 ] 2> /dev/null; }
picture_shown() { rgb_test green "$(px 0.33)" "$(py -0.72)"; }
in_race() { ! back_shown && ! confirm_shown; }
# The result's first line at the top left of the panel: its brightest pixel is a letter's.
result_shown() {
    [ "$(import -window root -crop 400x24+90+92 -colorspace Gray -format '%[fx:int(255*maxima)]' info: 2> /dev/null)" \
        -gt 150 ] 2> /dev/null
}
start_program() {
    e2e_start_with_probe SDL_AUDIODRIVER=dummy "$program"
    reach_entry || fail "the entry screen did not appear"
}

# The first run: the profile is written when the program ends.
start_program
exit_through_credits
[ "$rc" -eq 0 ] || fail "the first run ended with code $rc"
wait "$probe_pid" 2> /dev/null
profile="$work/data/misc/Tester.ply"
[ -f "$profile" ] || fail "the first run wrote no profile"
# The lesson results are 256 bytes from byte 32 of the file, 3 for the best standard.
printf '\003\003\003' | dd of="$profile" bs=1 seek=32 conv=notrunc status=none
rm -f "$work/deb.log"

start_program
shot "entry"
click 0.797 -0.306
wait_for 120 eval 'back_shown && confirm_shown && sixth_row_open' || fail "the sixth lesson cannot be chosen"
shot "training_screen"
click 0.2 -0.27
wait_for 300 picture_shown || fail "the sixth lesson showed no panel with its picture"
shot "braking_panel"

click 0.95 0.93
wait_for 120 in_race || fail "OK started no lesson run"
shot "braking_start"
# The lesson holds the car for its first seconds (a gear chosen then is not taken): six seconds of its time pass.
wait_for 300 own_car_heard_for 6000 || fail "DiDiv heard no car of the player in the lesson"
own=$(players_of_kind 0 | head -n1)
start_ms=$(probe_ms)
speed_now() { awk -v id="$own" '$1 == "car" && $3 == id { v = $4 } END { print v + 0 }' "$didiv"; }
faster_than() { awk -v v="$(speed_now)" -v s="$1" 'BEGIN { exit !(v > s) }'; }
# First gear and the throttle, as a driver would: the lesson's car starts with its engine running.
xdotool mousemove --window "$window" $((W / 2)) $((H / 2))
key s
xdotool mousedown 1
wait_for 120 faster_than 0.05 || fail "the car did not drive off under the throttle"
wait_for 120 faster_than 15 || fail "the car did not speed up flat out ($(top_speed "$own" "$start_ms") m/s at most)"
xdotool mouseup 1
shot "braking_at_speed"
xdotool mousedown 3
wait_for 120 eval '! faster_than 0.5' || fail "the car did not brake to a stop ($(speed_now) m/s)"
xdotool mouseup 3
shot "braking_stopped"
# The run ends by itself, at the latest when its 60 s are over, and its result shows on the panel.
wait_for 300 eval 'back_shown && confirm_shown' || fail "the run did not end after the stop"
wait_for 60 result_shown || fail "the result has no text"
shot "braking_result"

key Escape
wait_for 120 eval 'back_shown && confirm_shown && sixth_row_open' || fail "the lesson did not go back to the list"
key Escape
wait_for 300 on_entry || fail "leaving the training screen did not come back to the entry screen"
exit_through_credits
[ "$rc" -eq 0 ] || fail "the program ended with code $rc"
echo "PASS: the braking test chosen, driven and judged; screenshots in $shots"
