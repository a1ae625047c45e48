#!/usr/bin/env bash
# The real program's frame times in a full single-player field, from its frame log (/framelog): at 1280 x 720 in a
# virtual X server with the rasteriser's threads set, the local driver and nineteen AI drivers on the grid (the
# twenty a local race holds), GO, the chase view behind an AI car, a while of racing, then out through "end race",
# "exit" and the credits so that the log gets its totals. The DiDiv probe tells the field and the view.
# What is asserted holds on any machine, however busy: twenty cars raced in the chase view, and the log is whole
# and sane (a line for each second with its percentiles in order, the race's seconds among them, totals that
# count the lines' frames). The frame rate itself is reported (the "total game" line), not asserted: it is the
# wall-clock rate, which other load lowers. bench/program_frame_log.sh runs this on a Release build to measure.
# Usage: chase_frame_log.sh <korvane program> <game folder> <out folder> <DiDiv probe program> [AI drivers, 19]
#        [seconds of racing, 5] [rasteriser threads, 4]
set -uo pipefail
program="$1" game="$2" out="$3" probe="$4" ai="${5:-19}" seconds="${6:-5}" threads="${7:-4}"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import
[ -x "$probe" ] || { echo "FAIL: no DiDiv probe at $probe"; exit 1; }
[ "$ai" -ge 1 ] && [ "$ai" -le 19 ] || { echo "FAIL: AI drivers: 1 to 19 (a local race holds 20 cars)"; exit 1; }

W=1280 H=720
e2e_prepare
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name Harrowvale\n' "$W" "$H" > "$work/cfg.txt"
e2e_ports 12 1
port=$e2e_port
didiv="$work/didiv.txt" commands="$work/didiv_commands.txt"
fail_more() { echo "--- DiDiv (without car lines)"; grep -v '^car ' "$didiv" 2> /dev/null | tail -40; }
e2e_start_xvfb 1280x720
start_time=$SECONDS
e2e_start_with_probe SDL_AUDIODRIVER=dummy LP_NUM_THREADS="$threads" "$program" "/framelog=frames.txt"
logo_shown() { ! rgb_test dark $((W / 2)) $((H / 2)); }
wait_for 90 logo_shown || fail "the title showed nothing"
reach_entry || fail "the entry screen did not appear"

start_field_race "$ai"

# The chase view (type 0) behind the last AI car.
followed=$(players_of_kind 2 | tail -n1)
ask_view "$followed" 0 || fail "the chase view of AI car $followed was not taken"
shot "chase_start"
# The race runs on until the log holds that many more seconds of game, however slowly the machine draws them: the
# sanitizer build on a busy machine has drawn this field at one frame in 30 to 60 s, a logged second each.
game_seconds() { grep -c ' state game ' "$work/frames.txt" 2> /dev/null; }
logged_before=$(game_seconds)
wait_for $((seconds * 90 + 300)) eval '[ "$(game_seconds)" -ge $((logged_before + seconds)) ]' ||
    fail "the frame log holds $(game_seconds) seconds of game"
shot "chase_end"
running || fail "the program ended during the race"

game_menu() { back_shown && ! go_shown; }
leave_race_and_exit
check_frame_log "$work/frames.txt" $((SECONDS - start_time)) 5 || fail "the frame log is not what the run drew"
cp "$work/frames.txt" "$out/frames.txt"
game_line=$(grep '^total game' "$out/frames.txt")
echo "frame log, $((ai + 1)) cars, chase view, ${W}x${H}, $threads rasteriser threads: $game_line"
echo "$game_line" | awk '{ print "fps " $6 ", p99 " $12 " ms" }'
