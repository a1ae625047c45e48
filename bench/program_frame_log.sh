#!/usr/bin/env bash
# Frame times of the real program in a single-player race, from its frame log (/framelog): the program in a
# virtual X server at 1280 x 720 with the rasteriser's threads set, the local driver and up to eleven AI drivers on
# the grid, GO, the chase view behind an AI car (V twice from the cockpit, Tab), a while of racing, then out
# through "end race", "exit" and the credits so that the log gets its totals. Prints the log's "total game" line
# and keeps the log and screenshots in <out>. Driven as the end-to-end tests drive the program (tests/e2e).
# Usage: program_frame_log.sh <korvane program> <game folder> <out folder> [AI drivers, 11] [seconds, 60]
#        [rasteriser threads, 4]
# Run it on an otherwise idle machine: the frame rate is the wall-clock rate, which other load lowers.
set -uo pipefail
program="$1" game="$2" out="$3" ai="${4:-11}" seconds="${5:-60}" threads="${6:-4}"

source "$(dirname "$0")/../tests/e2e/e2e_lib.sh"
e2e_require xdotool import
[ "$ai" -ge 1 ] && [ "$ai" -le 11 ] || { echo "AI drivers: 1 to 11 (a single-player grid holds 12 cars)"; exit 1; }

W=1280 H=720
e2e_prepare
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name Harrowvale\n' "$W" "$H" > "$work/cfg.txt"
e2e_start_xvfb 1280x720
e2e_run_program SDL_AUDIODRIVER=dummy LP_NUM_THREADS="$threads" "$program" "/framelog=frames.txt"
wait_for 120 logged "end of initialisation" || fail "the program did not finish starting"
find_window
logo_shown() { ! rgb_test dark $((W / 2)) $((H / 2)); }
wait_for 90 logo_shown || fail "the title showed nothing"
reach_entry || fail "the entry screen did not appear"

grid_row() { rgb_test grey $((W * 515 / 800)) $((H * (200 + $1 * 177 / 10) / 600)); }
click 0.625 -0.0625
wait_for 60 on_setup || fail "the game setup screen did not appear"
for _ in $(seq "$ai"); do click 0.4 -0.51; done
shot "grid"
click 0.875 0.925
wait_for 30 eval '! go_shown' || fail "GO did not start the race"
key v
key v
key Tab
shot "chase_start"
sleep "$seconds"
shot "chase_end"
running || fail "the program ended during the race"

game_menu() { back_shown && ! go_shown; }
key Escape
wait_for 20 game_menu || fail "Esc opened no in-game menu"
click -0.825 0.925
wait_for 30 on_setup || fail "\"end race\" did not lead back to the setup screen"
key Escape
wait_for 30 on_entry || fail "Esc did not lead back to the entry screen"
exit_through_credits
[ -s "$work/frames.txt" ] || fail "no frame log"
cp "$work/frames.txt" "$out/frames.txt"
grep '^total game' "$out/frames.txt"
