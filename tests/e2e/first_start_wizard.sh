#!/usr/bin/env bash
# A first start of the real program in a fresh game folder, in a virtual X server driven by xdotool: after the title
# the first-start wizard asks the driver's name (its driver page), shows the agreement, the garage, the controls page
# and the tips, and "GO" leads to the main menu with the new driver's settings and player file saved.
# Screenshots of each page go to <out>/shots.
# Usage: first_start_wizard.sh <korvane program> <game folder> <out folder>
set -uo pipefail
program="$1" game="$2" out="$3"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import convert

W=800 H=600
e2e_prepare
# No "Welcome B5 0": the first start.
printf 'Start Windowed 1\nWindow 0 0 %d %d\nMap Name Harrowvale\n' "$W" "$H" > "$work/cfg.txt"
e2e_start_xvfb 1024x768

next_shown() { rgb_test green $((W * 785 / 800)) $((H * 575 / 600)); }
on_entry() { back_shown && ! next_shown; }
# The page under the wizard's buttons changes: the mean colour of the page's rows differs from the last shot's.
page_of() { patch_mean "$(last_shot "$1")" "$(px -0.7)" "$(py -0.8)" $(($(px 0.2) - $(px -0.7))) $(($(py 0.6) - $(py -0.8))); }
differs() {
    awk -v a="$1" -v b="$2" 'BEGIN { split(a, p); split(b, q); d = 0
        for (i = 1; i <= 3; i++) { e = p[i] - q[i]; if (e < 0) e = -e; d += e }
        exit !(d > 2) }'
}
# page_left <shot before> <new shot>: a new shot shows another page than the one before.
page_left() { shot "$2"; differs "$(page_of "$1")" "$(page_of "$2")"; }
# next <button's name> <page before> <page after>: the green button at the bottom right leads to another page.
next() {
    click 0.875 0.925
    wait_for 60 page_left "$2" "$3" || fail "the wizard's \"$1\" did not lead from the $2 page to another"
}

e2e_run_program "$program"
wait_for 300 logged "end of initialisation" || fail "the program did not finish starting"
find_window
logo_shown() { ! rgb_test dark $((W / 2)) $((H / 2)); }
wait_for 400 logo_shown || fail "the title showed nothing"
# Space skips the title (which closes once its track has loaded); the wizard follows it.
key space
wait_for 400 next_shown || fail "the first-start wizard did not appear after the title"
settle_then_shot "wizard_driver"

# The driver's name: its button opens the name entry.
click -0.05 -0.725
wait_for 60 dialog_shown || fail "the driver's name button opened no name entry"
xdotool type --delay 80 "Newcomer"
key Return
wait_for 60 eval '! dialog_shown' || fail "Enter did not close the name entry"
shot "wizard_named"
next "next" wizard_named wizard_agreement
next "agree" wizard_agreement wizard_garage
wait_for 60 logged "Garage : " || fail "the garage page did not open its car"
next "next" wizard_garage wizard_controls
next "next" wizard_controls wizard_tips
click 0.875 0.925  # GO
wait_for 120 on_entry || fail "\"GO\" did not lead to the main menu"
shot "entry"
wait_for 60 grep -q '^Ply Name Newcomer' "$work/cfg.txt" ||
    fail "cfg.txt does not name the new driver: $(grep 'Ply Name' "$work/cfg.txt")"
grep -q '^Welcome B5 0' "$work/cfg.txt" || fail "cfg.txt still asks for the first start"
[ -f "$work/data/misc/Newcomer.ply" ] || fail "no player file for the new driver"
echo "PASS"
