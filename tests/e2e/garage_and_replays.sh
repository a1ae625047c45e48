#!/usr/bin/env bash
# The garage and the replay browser as a player meets them, in a virtual X server driven by xdotool: from the game
# setup screen's "Garage" a new personal setup, its final drive lengthened on the Final Drive page, the car on its
# turntable and in the suspension view; leaving saves the setup. Back on the setup screen the player joins with
# it, races, saves the replay of the race and ends it. From the entry screen's "Replays" the browser lists that
# replay, plays it, renames it and deletes it.
# What is asserted: the setup file is made and then rewritten with another final drive, the race starts with the
# player on the grid, the replay file appears, the browser plays it (the menus leave the screen), and rename and
# delete change the files on disk. An external program of the test (the DiDiv probe) follows the race. Screenshots
# of each step go to <out>/shots.
# Usage: garage_and_replays.sh <korvane program> <game folder> <out folder> <DiDiv probe program>
set -uo pipefail
program="$1" game="$2" out="$3" probe="$4"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import convert
[ -x "$probe" ] || { echo "FAIL: no DiDiv probe at $probe"; exit 1; }

W=1280 H=720
e2e_prepare
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name Harrowvale\n' "$W" "$H" > "$work/cfg.txt"
e2e_ports 9 1
port=$e2e_port
didiv="$work/didiv.txt" commands="$work/didiv_commands.txt"
e2e_start_xvfb 1280x720

# The setup screen without a driver on the grid has no GO: its grey "Garage" button tells it from the garage.
on_setup_screen() { back_shown && rgb_test grey "$(px -0.9)" "$(py -0.536)"; }
# The garage: its row of page tabs under the car.
garage_shown() { rgb_test grey "$(px -0.625)" "$(py 0.442)"; }
# The replay browser: the grey header of its list at the top right; a selected replay's "play" (green, bottom left).
browser_shown() { rgb_test grey "$(px 0.3)" "$(py -0.925)"; }
play_shown() { rgb_test green "$(px -0.9)" "$(py 0.75)"; }
setup_file="$work/data/setups/ORB_e2e.set"

e2e_start_with_probe SDL_AUDIODRIVER=dummy "$program"
reach_entry || fail "the entry screen did not appear"

# Single player, then the setup screen's "Garage".
click 0.625 -0.0625
wait_for 120 on_setup || fail "the game setup screen did not appear"
click -0.775 -0.536
wait_for 120 logged "Garage : data/veh/" || fail "\"Garage\" opened no garage"
wait_for 120 garage_shown || fail "the garage did not show"
shot "garage"

# "New setup" under the car's one built-in setup: a name typed and Enter make the personal file.
click 0.85 -0.822
wait_for 60 dialog_shown || fail "\"New setup\" asked for no name"
type_text "e2e" || fail "the program ran no frames"
key Return
wait_for 60 test -s "$setup_file" || fail "\"New setup\" made no setup file"
first=$(md5sum < "$setup_file")

# The Final Drive page: its ratio lengthened by three steps of 0.01 with the right mouse button on its arrow; the
# ratio's label shows each.
click_changing 0.453 0.453 0.3 0.4 1 0.95 || fail "the Final Drive tab showed no page"
shot "final_drive"
ratio=$(box 0.3 0.78 0.64 0.83)
for n in 1 2 3; do
    before=$(region_hash $ratio)
    xdotool mousemove --window "$window" "$(px 0.934)" "$(py 0.803)" click 3
    wait_for 30 region_changed "$before" $ratio || fail "right click $n on the final drive's arrow changed nothing"
done
shot "final_drive_changed"

# The suspension view ("Susp" "On"), then the turntable again.
click_changing -0.775 0.378 -0.45 -0.5 0.55 0.17 || fail "\"Susp\" \"On\" did not show the suspension view"
shot "suspension"
click_changing -0.825 0.378 -0.45 -0.5 0.55 0.17 || fail "\"Susp\" \"Off\" did not bring the car back"

# Leaving the garage saves the edited setup.
key Escape
wait_for 120 on_setup_screen || fail "Esc did not leave the garage for the setup screen"
[ "$(md5sum < "$setup_file")" != "$first" ] || fail "the edited setup was not saved when the garage was left"

# The player joins with the personal setup, races a little and saves the race's replay (2, a name, Enter) once
# there is enough of it to keep (five seconds).
click 0.775 -0.506
wait_for 60 on_setup || fail "\"join race\" put no driver on the grid"
shot "joined"
click 0.875 0.925
wait_for 120 logged "Race started : " || fail "GO did not start the race"
wait_for 60 eval '! go_shown' || fail "the race did not show"
wait_for 120 own_car_heard_for 1000 || fail "DiDiv heard no car of the player"
xdotool mousemove --window "$window" $((W / 2)) $((H / 2))
key s
xdotool mousedown 1
wait_for 120 own_car_heard_for 7000 || fail "DiDiv heard the race for no seven seconds"
key 2
wait_for 60 dialog_shown || fail "2 asked for no replay name"
xdotool mouseup 1
type_text "e2e_garage" || fail "the program ran no frames"
key Return
wait_for 60 logged "Replay saved : data/spr/e2e_garage.spr" || fail "the replay of the race was not saved"
key Escape
wait_for 60 game_menu || fail "Esc opened no in-game menu"
click -0.825 0.925
wait_for 120 on_setup || fail "\"end race\" did not lead back to the setup screen"
key Escape
wait_for 120 on_entry || fail "Esc on the setup screen did not lead to the entry screen"

# Replays: by name, the saved replay's line selected shows its details; "play" plays it. The program takes the
# clicks in turn, each on the screen as the one before left it.
click 0.805 0.194
wait_for 60 browser_shown || fail "\"Replays\" opened no replay browser"
click 0.475 -0.925
line=$(ls "$work/data/spr" | sed -n 's/\.spr$//p' | sort -f | grep -n -x "e2e_garage" | cut -d: -f1)
[ -n "$line" ] || fail "no saved replay to find in the list"
y=$(awk -v i="$line" 'BEGIN { printf "%.4f", -0.875 + 0.05 * (i - 1) + 0.025 }')
click 0.4 "$y"
wait_for 60 play_shown || fail "choosing the replay offered no \"play\""
shot "browser"
click -0.875 0.75
wait_for 120 eval '! back_shown && ! go_shown' || fail "\"play\" played no replay"
shot "replay"
key Escape
wait_for 60 game_menu || fail "Esc opened no replay menu"
click -0.825 0.925
wait_for 120 on_entry || fail "\"end race\" in the replay did not lead back to the entry screen"

# Back in the browser the played replay is selected again: renamed, then deleted. The buttons stand under the
# details: eleven lines for a race on one of the program's tracks (with its configuration and conditions).
click 0.805 0.194
wait_for 60 eval 'browser_shown && play_shown' || fail "the browser did not show the played replay selected"
shot "browser_again"
click 0.025 -0.01
wait_for 60 dialog_shown || fail "\"Rename\" asked for no name"
for _ in $(seq 20); do xdotool key BackSpace; done
type_text "e2e_renamed" || fail "the program ran no frames"
key Return
wait_for 60 test -f "$work/data/spr/e2e_renamed.spr" || fail "the replay was not renamed"
[ -f "$work/data/spr/e2e_garage.spr" ] && fail "the old name of the renamed replay is still there"
wait_for 60 eval '! dialog_shown' || fail "the name entry stayed open"
shot "renamed"
click -0.125 -0.01
wait_for 60 dialog_shown || fail "\"Delete\" asked nothing"
key Return
wait_for 60 eval '[ ! -f "$work/data/spr/e2e_renamed.spr" ]' || fail "the replay was not deleted"
wait_for 60 eval '! dialog_shown' || fail "the question stayed open"
shot "deleted"
key Escape
wait_for 60 on_entry || fail "Esc did not close the browser"
running || fail "the program ended on its own"
if grep -E -i -n 'error|could not|failed|problem|not found' "$work/deb.log"; then fail "the log reports an error"; fi
echo "PASS"
