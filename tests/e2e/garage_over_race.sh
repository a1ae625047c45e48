#!/usr/bin/env bash
# The garage over a running race, in a virtual X server driven by xdotool: a single-player race with an AI driver,
# Shift+P into the pits, which opens the garage while the race goes on; its "OK" (Enter) takes the car back out.
# What is asserted: over the race the garage shows its own background picture (the picture file scaled to the
# window, as ImageMagick reads it) where the race showed its sky, and once the garage has closed the race shows
# there again. Screenshots of each step go to <out>/shots.
# Usage: garage_over_race.sh <korvane program> <game folder> <out folder>
set -uo pipefail
program="$1" game="$2" out="$3"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import convert

W=1280 H=720
e2e_prepare
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name Harrowvale\n' "$W" "$H" > "$work/cfg.txt"
e2e_start_xvfb 1280x720

# A patch above the car and left of the setup lists, where the garage draws nothing over its picture.
pw=$((W * 15 / 100)) ph=$((H * 10 / 100)) pxo=$(px 0.0) pyo=$(py -0.85)
picture=$(convert "$work/data/pic/bkg_garage.jpg" -resize "${W}x${H}!" -crop "${pw}x${ph}+${pxo}+${pyo}" +repage \
    -resize '1x1!' -format "$mean_format" info: 2> /dev/null)
[ -n "$picture" ] || fail "the garage's picture could not be read"
# like_picture <shot>: the patch of the screenshot has the picture's mean colour, within 12 on each channel.
like_picture() {
    awk -v a="$picture" -v b="$(patch_mean "$(last_shot "$1")" "$pxo" "$pyo" "$pw" "$ph")" 'BEGIN {
        split(a, p, " "); split(b, q, " ");
        for (i = 1; i <= 3; ++i) if (q[i] == "" || p[i] - q[i] > 12 || q[i] - p[i] > 12) exit 1 }'
}
# shows_race <shot>: a new screenshot whose patch shows the race's sky: lit, and not the garage's picture.
shows_race() {
    shot "$1"
    ! like_picture "$1" &&
        awk -v b="$(patch_mean "$(last_shot "$1")" "$pxo" "$pyo" "$pw" "$ph")" 'BEGIN { split(b, q, " ")
            exit !(q[1] + q[2] + q[3] > 60) }'
}
shows_garage() { shot "$1"; like_picture "$1"; }
garages() { grep -c "Garage : data/veh/" "$work/deb.log" 2> /dev/null; }

e2e_run_program SDL_AUDIODRIVER=dummy "$program"
wait_for 300 logged "end of initialisation" || fail "the program did not finish starting"
find_window
reach_entry || fail "the entry screen did not appear"

# Single player with one AI driver (the race goes on while the player is in the pits), then GO.
click 0.625 -0.0625
wait_for 120 on_setup || fail "the game setup screen did not appear"
click 0.4 -0.51
wait_for 60 grid_row 1 || fail "\"add AI driver\" added no AI driver to the grid"
click 0.875 0.925
wait_for 120 logged "Race started : " || fail "GO did not start the race"
wait_for 120 shows_race "race_running" || fail "the race did not show its sky where the garage will show its picture"

# Shift+P: into the pits, the garage opens over the race.
key shift+p
wait_for 60 eval '[ "$(garages)" -ge 1 ]' || fail "Shift+P opened no garage"
wait_for 60 back_shown || fail "the garage shows no \"OK\""
wait_for 60 shows_garage "garage_over_race" || fail "over the race the garage does not show its picture: $picture expected"

# "OK" takes the car back out: the race shows again.
key Return
wait_for 60 eval '! back_shown' || fail "\"OK\" did not close the garage"
wait_for 60 shows_race "race_after_garage" || fail "the race did not show again after the garage closed"
running || fail "the program ended on its own"
if grep -E -i -n 'error|could not|failed|problem|not found' "$work/deb.log"; then fail "the log reports an error"; fi
echo "PASS"
