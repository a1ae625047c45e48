#!/usr/bin/env bash
# The garage and the replay browser as a player meets them, in a virtual X server driven by xdotool: from the game
# setup screen's "Garage" a new personal setup, its final drive lengthened on the Final Drive page, the car on its
# turntable and in the suspension view; leaving saves the setup. Back on the setup screen the player joins with
# it, races, saves the replay of the race and ends it. From the entry screen's "Replays" the browser lists that
# replay, plays it, renames it and deletes it.
# What is asserted: the setup file is made and then rewritten with another final drive, the race starts with the
# player on the grid, the replay file appears, the browser plays it (the menus leave the screen), and rename and
# delete change the files on disk. Screenshots of each step go to <out>/shots.
# Usage: garage_and_replays.sh <korvane program> <game folder> <out folder>
set -uo pipefail
program="$1" game="$2" out="$3"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import convert

W=1280 H=720
e2e_prepare
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name Harrowvale\n' "$W" "$H" > "$work/cfg.txt"
e2e_start_xvfb 1280x720

# The setup screen without a driver on the grid has no GO: its grey "Garage" button tells it from the garage.
on_setup_screen() { back_shown && rgb_test grey "$(px -0.9)" "$(py -0.536)"; }
setup_file="$work/data/setups/ORB_e2e.set"

e2e_run_program SDL_AUDIODRIVER=dummy "$program"
wait_for 120 logged "end of initialisation" || fail "the program did not finish starting"
find_window
reach_entry || fail "the entry screen did not appear"

# Single player, then the setup screen's "Garage".
click 0.625 -0.0625
wait_for 60 on_setup || fail "the game setup screen did not appear"
click -0.775 -0.536
wait_for 20 logged "Garage : data/veh/" || fail "\"Garage\" opened no garage"
sleep 2
shot "garage"

# "New setup" under the car's one built-in setup: a name typed and Enter make the personal file.
click 0.85 -0.822
sleep 1
xdotool type --delay 80 "e2e"
key Return
wait_for 10 test -s "$setup_file" || fail "\"New setup\" made no setup file"
first=$(md5sum < "$setup_file")

# The Final Drive page: its ratio lengthened by ten steps of 0.01 with the right mouse button on its arrow.
click 0.453 0.453
sleep 1
shot "final_drive"
xdotool mousemove --window "$window" "$(px 0.934)" "$(py 0.803)"
for _ in 1 2 3; do xdotool click 3; sleep 0.3; done
sleep 1
shot "final_drive_changed"

# The suspension view ("Susp" "On"), then the turntable again.
click -0.775 0.378
sleep 2
shot "suspension"
click -0.825 0.378
sleep 1

# Leaving the garage saves the edited setup.
key Escape
wait_for 20 on_setup_screen || fail "Esc did not leave the garage for the setup screen"
[ "$(md5sum < "$setup_file")" != "$first" ] || fail "the edited setup was not saved when the garage was left"

# The player joins with the personal setup, races a little and saves the race's replay (2, a name, Enter).
click 0.775 -0.506
wait_for 20 on_setup || fail "\"join race\" put no driver on the grid"
shot "joined"
click 0.875 0.925
wait_for 30 logged "Race started : " || fail "GO did not start the race"
sleep 3
hold_key s
xdotool mousemove --window "$window" $((W / 2)) $((H / 2))
xdotool mousedown 1
sleep 6
xdotool mouseup 1
key 2
sleep 1
xdotool type --delay 80 "e2e_garage"
key Return
wait_for 20 logged "Replay saved : data/spr/e2e_garage.spr" || fail "the replay of the race was not saved"
key Escape
sleep 1
click -0.825 0.925
wait_for 30 on_setup || fail "\"end race\" did not lead back to the setup screen"
key Escape
wait_for 20 on_entry || fail "Esc on the setup screen did not lead to the entry screen"

# Replays: by name, the saved replay's line selected shows its details; "play" plays it.
click 0.805 0.194
sleep 2
click 0.475 -0.925
sleep 1
line=$(ls "$work/data/spr" | sed -n 's/\.spr$//p' | sort -f | grep -n -x "e2e_garage" | cut -d: -f1)
[ -n "$line" ] || fail "no saved replay to find in the list"
y=$(awk -v i="$line" 'BEGIN { printf "%.4f", -0.875 + 0.05 * (i - 1) + 0.025 }')
click 0.4 "$y"
sleep 1
shot "browser"
click -0.875 0.75
wait_for 30 eval '! back_shown && ! go_shown' || fail "\"play\" played no replay"
sleep 4
shot "replay"
key Escape
sleep 1
click -0.825 0.925
wait_for 30 on_entry || fail "\"end race\" in the replay did not lead back to the entry screen"

# Back in the browser the played replay is selected again: renamed, then deleted. The buttons stand under the
# details: eleven lines for a race on one of the program's tracks (with its configuration and conditions).
click 0.805 0.194
sleep 2
shot "browser_again"
click 0.025 -0.01
sleep 1
for _ in $(seq 20); do xdotool key BackSpace; done
xdotool type --delay 80 "e2e_renamed"
key Return
sleep 1
[ -f "$work/data/spr/e2e_renamed.spr" ] || fail "the replay was not renamed"
[ -f "$work/data/spr/e2e_garage.spr" ] && fail "the old name of the renamed replay is still there"
shot "renamed"
click -0.125 -0.01
sleep 1
key Return
sleep 1
[ -f "$work/data/spr/e2e_renamed.spr" ] && fail "the replay was not deleted"
shot "deleted"
key Escape
wait_for 20 on_entry || fail "Esc did not close the browser"
running || fail "the program ended on its own"
if grep -E -i -n 'error|could not|failed|problem|not found' "$work/deb.log"; then fail "the log reports an error"; fi
echo "PASS"
