#!/usr/bin/env bash
# The real program in a virtual X server, driven by clicks from xdotool: from the game setup screen's "Track" to
# the track screen, one click on another group (which only chooses it), another configuration, OK; the setup
# screen must come back with the new track loaded and GO must start a race on it. The time from OK to the race is
# reported (an idle machine takes well under 10 s in the Release build; how long a loaded one takes says nothing
# of the program, so it is not asserted here). Then out through the in-game menu and the credits; the program must
# end cleanly with the new track as its current choice in cfg.txt and log no error. A screenshot of each step goes
# to <out>/shots.
# Usage: track_change.sh <korvane program> <game folder> <out folder>
set -uo pipefail
program="$1" game="$2" out="$3"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import convert

W=800 H=600
# The program starts on the first group's first configuration and changes to the second group's second one.
old_track="Harrowvale" new_track="Quarrymere" new_config=2
e2e_prepare
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name %s\nConfig 1\n' \
    "$W" "$H" "$old_track" > "$work/cfg.txt"
e2e_start_xvfb 1024x768

now_ms() { date +%s%3N; }

start_time=$SECONDS
e2e_run_program SDL_AUDIODRIVER=dummy "$program"

wait_for 300 logged "end of initialisation" || fail "the program did not finish starting"
find_window
logo_shown() { ! rgb_test dark 400 300; }
wait_for 400 logo_shown || fail "the title showed no logo"
shot "title"

# The orange back (or OK, or "end race") button at the bottom left, the green GO (or "cancel") at the bottom
# right, and the track screen's column of group pictures on the right, where the setup screen with one driver
# on its grid is dark.
back_shown() { rgb_test orange 12 575; }
go_shown() { rgb_test green 785 575; }
groups_shown() { [ "$(brightness 600 260 180 160)" -gt 55 ] 2> /dev/null; }
on_entry() { back_shown && ! go_shown; }
on_setup() { back_shown && go_shown && ! groups_shown; }
on_track() { back_shown && groups_shown; }
in_race() { ! back_shown && ! go_shown; }
# The setup screen's left column: the configuration and track names of the loaded track.
track_labels() { region_hash 15 200 200 45; }
# The track screen's title (the chosen group's name) and its map with the circuit's length under it.
title_box="0 0 200 45" map_box="0 240 560 300"

reach_entry || fail "the entry screen did not appear"
shot "entry"
click 0.625 -0.0625
wait_for 120 on_setup || fail "the game setup screen did not appear"
shot "setup_old_track"
labels_before=$(track_labels)

# "Track" (the left column's last button): the track screen on the current group.
click -0.775 -0.16
wait_for 120 on_track || fail "\"Track\" opened no track screen"
shot "track_screen"
# One click on the second group chooses it and nothing more: the title names it, and the screen stays.
before=$(region_hash $title_box)
click 0.7 -0.571
wait_for 60 region_changed "$before" $title_box || fail "one click on another group did not choose it"
on_track || fail "one click on another group left the track screen"
shot "group_chosen"
# Its second configuration (the map shows it, and its length), then OK.
before=$(region_hash $map_box)
click -0.27 -0.58
wait_for 60 region_changed "$before" $map_box || fail "the second configuration was not chosen"
on_track || fail "choosing a configuration left the track screen"
shot "configuration_chosen"
ok_ms=$(now_ms)
click -0.875 0.925

# The setup screen with the new track: GO is offered once the track has loaded.
wait_for 600 on_setup || fail "the setup screen did not come back after OK"
shot "setup_after_ok"
loaded_ms=$(($(now_ms) - ok_ms))
[ "$(track_labels)" != "$labels_before" ] || fail "the setup screen still shows the old track's names"
click 0.875 0.925
wait_for 120 eval 'logged "Race started : $new_track" && in_race' || fail "GO started no race on the new track"
race_ms=$(($(now_ms) - ok_ms))
shot "race_new_track"
echo "after OK: setup screen with the new track in $loaded_ms ms, race started in $race_ms ms"
running || fail "the program ended during the race"

# Out: the in-game menu's "end race", the setup screen's Esc, the entry screen's "exit", a key on the credits.
key Escape
wait_for 120 game_menu || fail "Esc opened no in-game menu"
click -0.825 0.925
wait_for 120 on_setup || fail "\"end race\" did not lead back to the setup screen"
shot "setup_after_race"
key Escape
wait_for 120 on_entry || fail "Esc on the setup screen did not lead to the entry screen"
exit_through_credits
echo "the run took $((SECONDS - start_time)) s; screenshots in $shots"

[ "$rc" -eq 0 ] || fail "exit code $rc"
logged "EXIT" || fail "the log does not end with EXIT"
grep -qx "Map Name $new_track" "$work/cfg.txt" || fail "cfg.txt does not hold $new_track as the current track"
grep -qx "Config $new_config" "$work/cfg.txt" || fail "cfg.txt does not hold configuration $new_config"
if grep -E -i -n 'error|could not|failed|problem|not found' "$work/deb.log"; then fail "the log reports an error"; fi
if grep -E -n 'AddressSanitizer|runtime error|LeakSanitizer' "$work/output"; then fail "the sanitizer reported"; fi
echo "PASS"
