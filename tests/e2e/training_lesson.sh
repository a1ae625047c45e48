#!/usr/bin/env bash
# The real program in a virtual X server, driven by clicks from xdotool: the entry screen's "Training" opens the
# lesson list, its "first lesson" the first lesson's panel (texts, targets, the lesson's picture), OK the lesson's
# run on its own track; the car is driven off the line and the attempt ended with Esc, which shows the result with
# "try again"; back on the list the confirm button now offers the next lesson. Leaving the list puts back the track
# the program started on, and the program ends cleanly through the credits. A screenshot of each step goes to
# <out>/shots.
# Usage: training_lesson.sh <korvane program> <game folder> <out folder>
set -uo pipefail
program="$1" game="$2" out="$3"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import convert

W=1280 H=720
e2e_prepare
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name Harrowvale\nConfig 1\n' \
    "$W" "$H" > "$work/cfg.txt"
e2e_start_xvfb 1280x720
e2e_run_program SDL_AUDIODRIVER=dummy "$program"

wait_for 120 logged "end of initialisation" || fail "the program did not finish starting"
find_window
logo_shown() { ! rgb_test dark 640 200; }
wait_for 90 logo_shown || fail "the title showed no logo"

# The orange back button at the bottom left, the green confirm button at the bottom right.
back_shown() { rgb_test orange 20 700; }
confirm_shown() { rgb_test green 1260 700; }
# The lesson list's fifth row, a light bar right of the middle (dark on the entry screen and the panel).
list_shown() { [ "$(brightness 650 238 200 10)" -gt 50 ] 2> /dev/null; }
# The lesson's picture on the panel: the grass of its top-left corner.
picture_shown() { rgb_test green "$(px 0.33)" "$(py -0.72)"; }
in_race() { ! back_shown && ! confirm_shown; }
on_entry() { back_shown && ! confirm_shown; }
confirm_label() { import -window root -crop "200x40+1075+680" -depth 8 rgb:- 2> /dev/null | md5sum; }
# The result's first line at the top left of the panel.
result_shown() { [ "$(brightness 90 95 300 20)" -gt 20 ] 2> /dev/null; }

key Escape
wait_for 90 on_entry || fail "the entry screen did not appear"
shot "entry"

click 0.797 -0.306
wait_for 20 eval 'back_shown && confirm_shown && list_shown' || fail "\"Training\" opened no lesson list"
shot "training_screen"
first_label=$(confirm_label)

click 0.9 0.93
wait_for 60 picture_shown || fail "\"first lesson\" showed no lesson panel with its picture"
sleep 1
shot "lesson_panel"
logged "Track could not be loaded" && fail "the lesson's track did not load"

# OK: the lesson's race. The car is put in first gear once the lights are green and driven off.
click 0.95 0.93
wait_for 30 in_race || fail "OK started no lesson run"
shot "lesson_start"
sleep 10
xdotool mousemove --window "$window" "$(px 0)" "$(py 0)"
hold_key s
xdotool mousedown 1
sleep 4
xdotool mouseup 1
shot "lesson_driving"
# Esc ends the attempt: the result on the lesson's panel, with "try again".
key Escape
wait_for 30 eval 'back_shown && confirm_shown' || fail "ending the attempt showed no result"
sleep 1
wait_for 10 result_shown || fail "the result has no text"
shot "lesson_result"

# Back to the list: the confirm button offers the next lesson now.
click -0.9 0.93
wait_for 20 eval 'back_shown && confirm_shown && list_shown' || fail "the lesson did not go back to the list"
sleep 0.5
shot "next_lesson_offered"
[ "$(confirm_label)" != "$first_label" ] || fail "the confirm button still offers the first lesson"

# Leaving: the lesson's track is replaced by the one the program started on, then the entry screen.
key Escape
wait_for 60 on_entry || fail "leaving the training screen did not come back to the entry screen"
shot "entry_again"
wait_for 30 logged "Harrowvale" || fail "the starting track was not loaded again"

exit_through_credits
[ "$rc" -eq 0 ] || fail "the program ended with code $rc"
grep -q "^Map Name Harrowvale" "$work/cfg.txt" || fail "the current track is no longer Harrowvale"
echo "PASS: training, a lesson run and its result, the next lesson offered; screenshots in $shots"
