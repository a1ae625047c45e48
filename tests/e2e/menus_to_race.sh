#!/usr/bin/env bash
# The real program as a player meets it, in a virtual X server, driven by clicks and keys from xdotool: the title,
# the entry screen's Single player, three AI drivers and a one-lap race on the oval set on the game setup screen,
# GO, the chase, overhead and cockpit views, "/echo hello" typed at the command prompt in the menus and in the
# race, two seconds on the grid after the lights untouched by the AI cars, then the player's own lap: first gear,
# and a scripted player (lap_driver.py) steering with the mouse and working the throttle and brake buttons along
# the line the AI cars drove, to the finish; every AI car's lap, the in-game menu's "end race", the saved replay
# played by command, and out through the credits. An external program of the test (the DiDiv probe) follows the
# race over DiDiv on loopback; the sound goes to a file (SDL's disk driver).
# What is asserted is what a player sees and hears: the cars move, the track is drawn under the car, the cockpit's
# instruments move, the player finishes his lap and is told his place (the one the cars' times give him), an AI
# car carries its number plate, the results show, the replay plays, the race is heard and its engine note rises,
# and the log tells the story.
# Screenshots of each step go to <out>/shots.
# Usage: menus_to_race.sh <korvane program> <game folder> <out folder> <DiDiv probe program>
set -uo pipefail
program="$1" game="$2" out="$3" probe="$4"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import convert sox python3
[ -x "$probe" ] || { echo "FAIL: no DiDiv probe at $probe"; exit 1; }

W=1024 H=576
# The oval: long straights and wide bends, which the scripted player drives at a modest speed even at a few frames
# a second.
track=Saltbrine
e2e_prepare
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name %s\n' "$W" "$H" "$track" > "$work/cfg.txt"
e2e_ports 0 1
port=$e2e_port
didiv="$work/didiv.txt" commands="$work/didiv_commands.txt" audio="$work/audio.raw"
: > "$commands"
fail_more() {
    echo "--- DiDiv (without car lines)"; grep -v '^car ' "$didiv" 2> /dev/null | tail -40
    echo "--- the scripted player"; tail -30 "$work/driver.log" 2> /dev/null; cat "$work/driver.out" 2> /dev/null
}
# The scripted player (below) ends with the run.
driver_pid=""
trap '[ -n "$driver_pid" ] && kill "$driver_pid" 2> /dev/null; e2e_finish' EXIT
e2e_start_xvfb 1280x720

# The latest view type the DiDiv probe heard (the player ids, speeds and probe time come from e2e_lib.sh).
current_view() { awk '$1 == "view" { v = $2 } END { print v }' "$didiv"; }
in_view() { [ "$(current_view)" = "$1" ]; }
every_ai_lapped() {
    local id ids
    ids=$(players_of_kind 2)
    [ -n "$ids" ] || return 1
    for id in $ids; do
        awk -v id="$id" '$1 == "lap" && $2 == id && $3 >= 1 { f = 1 } END { exit !f }' "$didiv" || return 1
    done
}
# Presses V until the probe reports view type $1 (the views cycle through all five).
# A view reached since line $2 of the probe's file (a replay that restarts sets its own view again at once).
view_reached_since() { tail -n +"$2" "$didiv" 2> /dev/null | grep -a -q "^view $1 "; }
choose_view() {
    local i from
    from=$(($(wc -l < "$didiv") + 1))
    for i in 1 2 3 4 5 6; do
        in_view "$1" && return 0
        key v
        wait_for 5 view_reached_since "$1" "$from" && return 0
    done
    return 1
}

start_time=$SECONDS
e2e_run_program SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$audio" "$program" "/didiv=$port" "/framelog=frames.txt"
"$probe" "$port" "$didiv" "$commands" 900 > "$work/probe.out" 2>&1 &
probe_pid=$!

wait_for 120 logged "end of initialisation" || fail "the program did not finish starting"
find_window
wait_for 30 heard connected || fail "the DiDiv probe could not connect to port $port"

# What the screens look like at a few points: the orange back (or exit, or "end race") button at the bottom
# left, the green GO at the bottom right, and the grey boxes of the start grid's rows on the setup screen.
grid_row() { rgb_test grey $((W * 515 / 800)) $((H * (200 + $1 * 177 / 10) / 600)); }
game_menu() { back_shown && ! go_shown; }
# A race (or replay) has started since the count $1 of race starts DiDiv heard; pixels alone cannot tell, as the
# driver's orange sleeve sits where the back button does.
races_heard() { grep -c '^race ' "$didiv" 2> /dev/null; }
race_started_since() { [ "$(races_heard)" -gt "$1" ] && ! go_shown; }

# The title loads the current track and fades the logo in; Esc skips it once the entry screen can take over.
logo_shown() { ! rgb_test dark $((W / 2)) $((H / 2)); }
wait_for 90 logo_shown || fail "the title showed nothing"
shot "title"
# Esc skips the title; on the entry screen it asks whether to exit, and a second Esc says no.
reach_entry || fail "the entry screen did not appear"
shot "entry"

# A button of the external program on the entry screen (left 10, top 110, 50 x 20 hundredths of the half screen):
# shown over the empty left side, then gone after Shift+B, which the program hears as the user's clearing.
bx=$((W * 10 / 100)) by=$((H * 57 / 100)) bw=$((W * 15 / 100)) bh=$((H * 6 / 100))
plain=$(patch_mean "$(last_shot entry)" "$bx" "$by" "$bw" "$bh")
echo "!button 7 10 110 50 20 e2e button" >> "$commands"
button_differs() {
    shot "$1"
    awk -v a="$plain" -v b="$(patch_mean "$(last_shot "$1")" "$bx" "$by" "$bw" "$bh")" 'BEGIN {
        split(a, p); split(b, q); d = 0
        for (i = 1; i <= 3; i++) { e = p[i] - q[i]; if (e < 0) e = -e; d += e }
        exit !(d > 30) }'
}
wait_for 20 button_differs "button" || fail "the external program's button did not show on the entry screen"
hold_key shift+b
wait_for 10 heard "^bfn 2" || fail "Shift+B did not tell the external program that its buttons were cleared"
frames_pass 3 || fail "the program stopped answering"
button_differs "button_cleared" && fail "Shift+B did not clear the external program's button"

# A typed line: T opens the command prompt, "/echo hello" and Enter show "hello" in the message list.
echoed() { grep -c '^msg hello$' "$didiv" 2> /dev/null; }
type_echo() {
    local before
    before=$(echoed)
    key t
    # The prompt is open before the line is typed: a "/" in the frame that opens it is taken as a prompt key.
    frames_pass 2 || return 1
    xdotool type --delay 100 "/echo hello"
    key Return
    wait_for 10 eval '[ "$(echoed)" -gt "$before" ]'
}
type_echo || fail "\"/echo hello\" typed at the prompt on the entry screen showed no \"hello\""
shot "echo_menus"

# Single player (the third menu row): the game setup screen with the local driver on the grid.
click 0.625 -0.0625
wait_for 60 on_setup || fail "the game setup screen did not appear"
wait_for 20 grid_row 0 || fail "the local driver is not on the start grid"
grid_row 1 && fail "the grid has more than the local driver"
for row in 1 2 3; do
    click 0.4 -0.51
    wait_for 20 grid_row "$row" || fail "\"add AI driver\" added no row $row to the grid"
done
# One lap: the left arrow of the race length lowers it from three laps.
click 0.575 0.653
click 0.575 0.653
frames_pass 3 || fail "the program stopped answering"
shot "setup"
setup_shot=$(last_shot setup)

# GO: the race starts with the AI drivers.
races=$(races_heard)
click 0.875 0.925
go_time=$SECONDS
wait_for 30 race_started_since "$races" || fail "GO did not start the race"
audio_on_grid=$(stat -c %s "$audio" 2> /dev/null || echo 0)  # every engine idles on the grid
grep -q '^race 1$' "$didiv" || fail "the race is not one lap long: $(grep '^race ' "$didiv")"
wait_for 20 eval '[ "$(players_of_kind 2 | wc -l)" -eq 3 ] && [ "$(players_of_kind 0 | wc -l)" -eq 1 ]' ||
    fail "DiDiv heard no local driver and three AI drivers"
own=$(players_of_kind 0)
xdotool mousemove --window "$window" $((W / 2)) $((H / 2))  # the mouse steers: straight ahead
# The race waits on the grid while it is looked at: once its first moments (which hold the controls clear) are
# over, the game clock is held through DiDiv, however long a slow machine takes over the looks (else the AI cars
# could finish their lap before the player has set off, and the race gives up his standing car).
wait_for 120 own_car_heard_for 1000 || fail "DiDiv heard no car of the local driver"
echo "!hold 1" >> "$commands"
frames_pass 2 || fail "the program ran no frames"

# On the grid, the chase view: under the car lies the road, drawn with the track's own asphalt, where the setup
# screen showed its background picture.
choose_view 0 || fail "V never reached the chase view (view $(current_view))"
frames_pass 30 || fail "the program stopped answering"
shot "chase"
type_echo || fail "\"/echo hello\" typed at the prompt in the race showed no \"hello\""
shot "echo_race"
asphalt=$(convert -size 128x128 -depth 8 "rgb:$work/data/pic/TRK_ASPHALT.raw" -resize '1x1!' -format "$mean_format" info:)
road=$(patch_mean "$(last_shot chase)" $((W / 2 - W / 10)) $((H * 88 / 100)) $((W / 5)) $((H / 20)))
backdrop=$(patch_mean "$setup_shot" $((W / 2 - W / 10)) $((H * 88 / 100)) $((W / 5)) $((H / 20)))
echo "asphalt texture $asphalt, under the car $road, setup screen there $backdrop"
awk -v a="$asphalt" -v r="$road" -v b="$backdrop" 'BEGIN {
    split(a, t); split(r, p); split(b, s)
    # The asphalt is grey: the drawn road keeps its balance of colours (lighting scales all three alike) and its
    # brightness lies within what the lighting makes of the texture; the backdrop is far from it.
    lt = t[1] + t[2] + t[3]; lp = p[1] + p[2] + p[3]
    spread = 0; diff = 0
    for (i = 1; i <= 3; i++) {
        d = p[i] / (lp + 1) - t[i] / (lt + 1); if (d < 0) d = -d; if (d > spread) spread = d
        e = p[i] - s[i]; if (e < 0) e = -e; diff += e
    }
    exit !(spread < 0.05 && lp > 0.3 * lt && lp < 1.6 * lt && diff > 45)
}' || fail "the pixels under the car in the chase view are not the track's asphalt"

# The clock runs again. The lights go out when the AI cars move off. The player, new to the game, does nothing for
# two seconds: the field drives round his car, which none of them touches (it neither moves nor turns on its grid
# place).
echo "!hold 0" >> "$commands"
frames_pass 2 || fail "the program ran no frames"
wait_for 60 any_ai_moving_since 0 || fail "no AI car moved off the grid"
start_ms=$(probe_ms)
# Two seconds, and five lines of the own car (a slow machine's frames come seconds apart).
own_lines_since() { awk -v id="$own" -v t="$1" '$1 == "car" && $3 == id && $2 >= t { n++ } END { print n + 0 }' "$didiv"; }
wait_for 60 eval '[ "$(probe_ms)" -ge $((start_ms + 2000)) ] && [ "$(own_lines_since $((start_ms - 500)))" -ge 5 ]' ||
    fail "the DiDiv probe heard the own car too little for two seconds"
# The own car's largest speed (m/s), distance from its first place (m) and turn (rad) heard since probe time $1.
own_disturbance() { awk -v id="$own" -v t="$1" '$1 == "car" && $3 == id && $2 >= t {
    if (!n++) { x = $7; y = $8; h = $9 }
    if ($4 > v) v = $4
    d = sqrt(($7 - x) ^ 2 + ($8 - y) ^ 2); if (d > m) m = d
    a = $9 - h; if (a < 0) a = -a; if (a > 3.14159) a = 6.28318 - a; if (a > r) r = a
} END { printf "%.2f %.2f %.3f %d", v, m, r, n }' "$didiv"; }
read -r grid_speed grid_moved grid_turn grid_seen <<< "$(own_disturbance $((start_ms - 500)))"
echo "the standing car 2 s after the lights: speed up to $grid_speed m/s, moved $grid_moved m, turned $grid_turn rad"
[ "$grid_seen" -ge 5 ] || fail "the DiDiv probe heard too little of the own car on the grid ($grid_seen packets)"
awk -v v="$grid_speed" -v m="$grid_moved" -v r="$grid_turn" 'BEGIN { exit !(v < 0.3 && m < 0.1 && r < 0.01) }' ||
    fail "an AI car ran into the standing car on the grid (speed $grid_speed m/s, moved $grid_moved m, turned $grid_turn rad)"

# Now the player drives his lap: S selects first gear, and the scripted player (lap_driver.py) takes the mouse,
# steering with the pointer and holding the throttle (the left button) until the car has picked up speed, along
# the line the AI cars drove, to the finish. Meanwhile the overhead and the cockpit views are seen.
hold_key s
start_ms=$(probe_ms)
audio_at_throttle=$(stat -c %s "$audio" 2> /dev/null || echo 0)
python3 "$(dirname "$0")/lap_driver.py" "$didiv" "$own" "$(players_of_kind 2 | paste -sd,)" "$window" "$W" "$H" 1 \
    900 "$work/driver.log" > "$work/driver.out" 2>&1 &
driver_pid=$!
throttle_from=$SECONDS
choose_view 1 || fail "V never reached the overhead view"
frames_pass 3 || fail "the program stopped answering"
shot "overhead"
choose_view 3 || fail "V never reached the cockpit view"
frames_pass 3 || fail "the program stopped answering"
shot "cockpit"
cockpit_at=$SECONDS
# The cockpit's instrument panel shows the dashboard painted each frame: lit (not the black of an unpainted
# texture), and its read-outs change while the car speeds up (looked at again until six seconds of throttle and
# eight in the cockpit view have passed: a loaded machine draws few frames a second and reaches the view late).
dial_patch() { convert "$1" -crop "$((W * 150 / 1024))x$((H * 70 / 576))+$((W * 440 / 1024))+$((H * 352 / 576))" +repage "$2"; }
dial_patch "$(last_shot cockpit)" "$work/dial1.png"
dial_light=$(convert "$work/dial1.png" -colorspace Gray -format '%[fx:int(255*mean)]' info:)
dial_changed=0
while :; do
    sleep 1.5
    shot "cockpit_later"
    dial_patch "$(last_shot cockpit_later)" "$work/dial2.png"
    dial_changed=$(compare -metric AE -fuzz 10% "$work/dial1.png" "$work/dial2.png" null: 2>&1 | sed 's/[^0-9].*//')
    [ "${dial_changed:-0}" -gt 40 ] && break
    [ $((SECONDS - throttle_from)) -ge 120 ] && break  # looked at until they move, on a slow machine too
done
echo "dashboard panel: brightness $dial_light, $dial_changed pixels changed after $((SECONDS - throttle_from)) s of throttle"
[ "${dial_light:-0}" -gt 60 ] || fail "the cockpit's instrument panel is dark ($dial_light)"
[ "${dial_changed:-0}" -gt 40 ] || fail "the cockpit's instruments did not move while the car sped up ($dial_changed)"
while [ $((SECONDS - throttle_from)) -lt 8 ]; do sleep 0.5; done
audio_after_throttle=$(stat -c %s "$audio" 2> /dev/null || echo 0)
speed=$(top_speed "$own" "$start_ms")
echo "the local car reached $speed m/s under the throttle"
awk -v v="$speed" 'BEGIN { exit !(v > 10) }' || fail "the local car did not speed up under the throttle ($speed m/s)"
running || fail "the program ended during the race"

# The player's lap: the program counts it (DiDiv's lap), enters his result (finish and result) and tells him his
# place in the message lines he reads. His place is what the cars' total times make of it.
choose_view 0 || fail "V never reached the chase view"
# The scripted player drives until the car has finished (or gives up: the car stuck, the program silent).
wait_for 900 eval 'heard "^finish $own " || ! kill -0 "$driver_pid" 2> /dev/null'
heard "^finish $own " || fail "the player's car did not finish its lap"
echo "the player finished his lap after $((SECONDS - throttle_from)) s of driving"
shot "finished"
wait "$driver_pid" || fail "the scripted player did not bring the car to a stop after the line (exit $?)"
driver_pid=""
heard "^lap $own 1 " || fail "DiDiv told no lap of the player's car"
place=$(awk -v id="$own" '$1 == "finish" { t[$2] = $4 } END { p = 1; for (i in t) if (i != id && t[i] < t[id]) p++; print p }' "$didiv")
ordinal() { case "$1" in 1) echo 1st ;; 2) echo 2nd ;; 3) echo 3rd ;; *) echo "$1th" ;; esac; }
wait_for 60 heard "^result $own $((place - 1))$" || fail "the results do not hold the player in place $place: $(grep '^result ' "$didiv")"
told_place() {
    if [ "$place" -eq 1 ]; then heard '^msg Tester\^L won the race'
    else grep -a -q -E "^msg Tester\^L(.s final position is| finished) $(ordinal "$place")\$" "$didiv"; fi
}
wait_for 60 told_place || fail "no message line told the player his place ($(ordinal "$place")): $(grep '^msg ' "$didiv" | tail -5)"
echo "the player finished $(ordinal "$place"): $(grep -a '^msg Tester' "$didiv" | tail -1)"

# Every AI car completes its lap; watching one of them (Tab), the results table shows at the top right, its
# leader's total time in lime.
wait_for 300 every_ai_lapped || fail "not every AI car completed a lap"
echo "every AI car completed a lap after $((SECONDS - start_time)) s"
viewed_id() { awk '$1 == "view" { v = $3 } END { print v }' "$didiv"; }
viewing_ai() { players_of_kind 2 | grep -qx "$(viewed_id)"; }
for _ in 1 2 3 4 5; do viewing_ai && break; key Tab; wait_for 3 viewing_ai; done
viewing_ai || fail "Tab did not bring an AI car into view"
lime_cells() {
    import -window root -crop "$((W * 15 / 100))x$((H * 12 / 100))+$((W * 82 / 100))+$((H * 10 / 100))" -depth 8 txt:- 2> /dev/null |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
        awk '$2 > 220 && $1 > 170 && $1 < 245 && $3 < 130 { n++ } END { exit !(n >= 10) }'
}
wait_for 30 lime_cells || fail "no results table appeared"
shot "results"

# The AI car from behind without the race display (Shift+F lowers it to none, and again back): its number plate
# shows its driver's plate text ("AI n" in dark letters on the light plate).
choose_view 0 || fail "V never reached the chase view"
key shift+f
frames_pass 3 || fail "the program stopped answering"
shot "plate"
read -r plate_w plate_h plate_dark <<< "$(plate_text "$(last_shot plate)" $((W * 3 / 10)) $((H * 45 / 100)) $((W * 2 / 5)) $((H * 43 / 100)))"
key shift+f
echo "number plate: $plate_w x $plate_h pixels, $plate_dark dark pixels in it"
[ "$plate_w" -ge 20 ] && [ $((plate_h * 2)) -le "$plate_w" ] || fail "no number plate on the viewed AI car"
[ "$plate_dark" -ge 10 ] && [ $((plate_dark * 5)) -le $((plate_w * plate_h * 2)) ] ||
    fail "the viewed AI car's number plate shows no text ($plate_dark dark pixels)"

# Esc: the in-game menu; its "end race" (the wide button at the bottom left) ends the race. The chase view keeps
# the driver's sleeve out of that corner.
key Escape
wait_for 20 game_menu || fail "Esc opened no in-game menu"
shot "game_menu"
click -0.825 0.925
wait_for 30 on_setup || fail "\"end race\" did not lead back to the setup screen"
grid_row 2 || fail "the AI drivers left the grid"
shot "setup_after_race"
wait_for 20 logged "Race ended : " || fail "the log has no line for the race's end"

# A second race, to keep: once it runs the player saves its replay (2, a name, Enter), and the session plays the
# replay at once.
grid_row 0 || fail "the grid is empty after the race"
races=$(races_heard)
click 0.875 0.925
wait_for 30 race_started_since "$races" || fail "GO did not start the second race"
second_from=$(probe_ms)
wait_for 60 any_ai_moving_since "$second_from" || fail "no AI car moved off the grid in the second race"
# The replay kept must show cars under way: the player saves it once an AI car has passed 8 m/s in the race's own
# time (a slow machine's game time runs behind the clock, so seconds on the clock could keep only the start).
wait_for 120 ai_under_way || fail "no AI car got under way in the second race"
key 2
frames_pass 2 || fail "the program stopped answering"
shot "save_replay"
xdotool type --delay 100 "e2e_race"
key Return
wait_for 20 logged "Replay saved : data/spr/e2e_race.spr" || fail "the replay was not saved under the name typed"
choose_view 0 || fail "V never reached the chase view in the instant replay"
key Escape
wait_for 20 game_menu || fail "Esc opened no replay menu"
click -0.825 0.925
wait_for 30 on_setup || fail "\"end race\" in the instant replay did not lead back to the setup screen"

# Esc on the setup screen leads to the entry screen, where the saved replay plays from the command an external
# program types.
key Escape
wait_for 20 on_entry || fail "Esc on the setup screen did not lead to the entry screen"
replay_from=$(probe_ms)
echo "/spr e2e_race" >> "$commands"
wait_for 60 eval '! back_shown && ! go_shown' || fail "\"/spr e2e_race\" played no replay"
# The fastest car of the replay (m/s) since it began; it plays until one of them is under way.
replay_top() {
    local best id s
    best=$(top_speed "$own" "$replay_from")
    for id in $(players_of_kind 2); do
        s=$(top_speed "$id" "$replay_from")
        awk -v a="$s" -v b="$best" 'BEGIN { exit !(a > b) }' && best=$s
    done
    echo "$best"
}
wait_for 180 eval 'awk -v v="$(replay_top)" "BEGIN { exit !(v > 5) }"'
shot "replay"
replay_speed=$(replay_top)
awk -v v="$replay_speed" 'BEGIN { exit !(v > 5) }' || fail "the replayed cars did not move ($replay_speed m/s)"
choose_view 0 || fail "V never reached the chase view in the replay"
key Escape
wait_for 20 game_menu || fail "Esc opened no replay menu"
click -0.825 0.925
wait_for 30 on_entry || fail "\"end race\" in the replay menu did not lead back to the entry screen"
shot "entry_again"

# "exit" (bottom left) leads to the credits; a key there ends the program.
before_credits_key() { shot "credits"; }
exit_through_credits
echo "the run took $((SECONDS - start_time)) s; screenshots in $shots"

[ "$rc" -eq 0 ] || fail "exit code $rc"
logged "EXIT" || fail "the log does not end with EXIT"
for line in "Track loaded : $track" "Race started : $track" "Race ended : $track" "Replay saved : "; do
    logged "$line" || fail "the log has no \"$line\" line"
done
if grep -E -i -n "error|could not|can't open|failed|problem|not found" "$work/deb.log"; then fail "the log reports an error"; fi
if grep -E -n 'AddressSanitizer|runtime error|LeakSanitizer' "$work/output"; then fail "the sanitizer reported"; fi

# The frame log of /framelog (e2e_lib.sh checks it).
echo "frame log: $(grep '^total game' "$work/frames.txt")"
check_frame_log "$work/frames.txt" $((SECONDS - start_time)) 5 || fail "the frame log is not what the run drew"

# The sound of the race while the throttle was held: loud enough to hear, and its note rising as the engines speed
# up from idle. The note of a window is the centre of its spectrum (40 Hz to 3 kHz, weighted by magnitude): the
# synthesised engines' strongest single frequency jumps between harmonics, while the centre follows the engine
# speed. The disk driver writes 16-bit stereo at 44100 Hz in real time.
frame=4 rate=44100
window_stats() {  # start offset in bytes, length in tenths of a second: "rms_dB note_Hz"
    local skip=$(( ($1 / frame) * frame ))
    [ "$skip" -ge 0 ] || skip=0
    tail -c +$((skip + 1)) "$audio" | head -c $(( $2 * rate * frame / 10 )) > "$work/window.raw"
    local rms note
    rms=$(sox -t raw -r $rate -e signed -b 16 -c 2 "$work/window.raw" -n stats 2>&1 | awk '/RMS lev dB/ { print $4 }')
    note=$(sox -t raw -r $rate -e signed -b 16 -c 2 "$work/window.raw" -n remix 1,2 stat -freq 2>&1 |
        awk 'NF == 2 && $1 + 0 > 40 && $1 + 0 < 3000 { w += $2; s += $1 * $2 } END { printf "%.0f", (w > 0 ? s / w : 0) }')
    echo "$rms $note"
}
[ "$audio_after_throttle" -gt "$audio_at_throttle" ] || fail "no sound was written while the throttle was held"
read -r rms_all _ <<< "$(window_stats "$audio_at_throttle" 80)"
# Idle: the first second on the grid, before the AI drivers rev their engines for the start.
read -r _ idle <<< "$(window_stats "$audio_on_grid" 10)"
# Half-second windows over the first three seconds of the throttle.
notes=""
for k in 0 1 2 3 4 5; do
    read -r _ f <<< "$(window_stats $((audio_at_throttle + k * rate * frame / 2)) 5)"
    notes="$notes $f"
done
echo "race sound: RMS $rms_all dBFS; note at idle $idle Hz, by half second from the throttle:$notes Hz"
awk -v r="$rms_all" 'BEGIN { exit !(r != "" && r > -35) }' || fail "the race is too quiet to hear ($rms_all dBFS RMS)"
# Rising: from the second half second on (the first holds the moment of the throttle), the note lies on average
# 15 % or more above the idle one.
awk -v n="$notes" -v i="$idle" 'BEGIN { k = split(n, f); for (j = 2; j <= k; j++) s += f[j]
    exit !(i > 0 && s / (k - 1) >= 1.15 * i) }' ||
    fail "the engine note did not rise while the car accelerated (idle $idle Hz, then$notes Hz)"
echo "PASS"
