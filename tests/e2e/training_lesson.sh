#!/usr/bin/env bash
# The real program in a virtual X server, driven by clicks from xdotool: the entry screen's "Training" opens the
# lesson list, its "first lesson" the first lesson's panel (texts, targets, the lesson's picture), OK the lesson's
# run on its own track; the car is driven off the line and the attempt ended with Esc, which shows the result with
# "try again"; back on the list the confirm button now offers the next lesson. Leaving the list puts back the track
# the program started on, and the program ends cleanly through the credits. An external program of the test (the
# DiDiv probe) follows the car. A screenshot of each step goes to <out>/shots.
# Usage: training_lesson.sh <korvane program> <game folder> <out folder> <DiDiv probe program>
set -uo pipefail
program="$1" game="$2" out="$3" probe="$4"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import convert
[ -x "$probe" ] || { echo "FAIL: no DiDiv probe at $probe"; exit 1; }

W=1280 H=720
e2e_prepare
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name Harrowvale\nConfig 1\n' \
    "$W" "$H" > "$work/cfg.txt"
e2e_ports 7 1
port=$e2e_port
didiv="$work/didiv.txt" commands="$work/didiv_commands.txt"
e2e_start_xvfb 1280x720
e2e_start_with_probe SDL_AUDIODRIVER=dummy "$program"
logo_shown() { ! rgb_test dark 640 200; }
wait_for 400 logo_shown || fail "the title showed no logo"

# The orange back button at the bottom left, the green confirm button at the bottom right.
back_shown() { rgb_test orange 20 700; }
confirm_shown() { rgb_test green 1260 700; }
# The lesson list's fifth row, a light bar right of the middle (dark on the entry screen and the panel).
list_shown() { [ "$(brightness 650 238 200 10)" -gt 50 ] 2> /dev/null; }
# The lesson's picture on the panel: the grass of its top-left corner.
picture_shown() { rgb_test green "$(px 0.33)" "$(py -0.72)"; }
in_race() { ! back_shown && ! confirm_shown; }
on_entry() { back_shown && ! confirm_shown; }
confirm_label() { region_hash 1075 680 200 40; }
# The result's first line at the top left of the panel.
result_shown() { [ "$(brightness 90 95 300 20)" -gt 20 ] 2> /dev/null; }

reach_entry || fail "the entry screen did not appear"
shot "entry"

click 0.797 -0.306
wait_for 120 eval 'back_shown && confirm_shown && list_shown' || fail "\"Training\" opened no lesson list"
shot "training_screen"
first_label=$(confirm_label)

click 0.9 0.93
wait_for 300 picture_shown || fail "\"first lesson\" showed no lesson panel with its picture"
shot "lesson_panel"
logged "Track could not be loaded" && fail "the lesson's track did not load"

# OK: the lesson's race. The car is put in first gear once the race's first half second (which holds the controls
# clear) has passed, and driven off.
click 0.95 0.93
wait_for 120 in_race || fail "OK started no lesson run"
shot "lesson_start"
# The lesson holds the car for its first seconds (a gear chosen then is not taken): six seconds of its time pass.
wait_for 300 own_car_heard_for 6000 || fail "DiDiv heard no car of the player in the lesson"
own=$(players_of_kind 0 | head -n1)
drive_off || fail "the car did not drive off under the throttle"
xdotool mouseup 1
shot "lesson_driving"
# Esc ends the attempt: the result on the lesson's panel, with "try again".
key Escape
wait_for 120 eval 'back_shown && confirm_shown' || fail "ending the attempt showed no result"
wait_for 60 result_shown || fail "the result has no text"
shot "lesson_result"

# Back to the list: the confirm button offers the next lesson now.
click -0.9 0.93
wait_for 120 eval 'back_shown && confirm_shown && list_shown' || fail "the lesson did not go back to the list"
shot "next_lesson_offered"
wait_for 60 eval '[ "$(confirm_label)" != "$first_label" ]' || fail "the confirm button still offers the first lesson"

# Leaving: the lesson's track is replaced by the one the program started on, then the entry screen.
loads_of_start_track() { grep -c "Track loaded : Harrowvale" "$work/deb.log" 2> /dev/null; }
loads=$(loads_of_start_track)
key Escape
wait_for 300 on_entry || fail "leaving the training screen did not come back to the entry screen"
shot "entry_again"
wait_for 300 eval '[ "$(loads_of_start_track)" -gt "$loads" ]' || fail "the starting track was not loaded again"

exit_through_credits
[ "$rc" -eq 0 ] || fail "the program ended with code $rc"
grep -q "^Map Name Harrowvale" "$work/cfg.txt" || fail "the current track is no longer Harrowvale"
echo "PASS: training, a lesson run and its result, the next lesson offered; screenshots in $shots"
