#!/usr/bin/env bash
# The options screen of the real program in a virtual X server, driven by clicks and keys from xdotool: opened from
# the main menu, every page seen, the music volume turned down (the captured menu music is quieter by the volume
# curve's ratio), J assigned to "Accelerate" on the controls page and a race driven with it, another language chosen
# (the menus change), and a display mode chosen on the screen page (the window changes size). An external program
# of the test (the DiDiv probe) follows the race; the sound goes to a file (SDL's disk driver).
# Screenshots of each page go to <out>/shots.
# Usage: options_screen.sh <korvane program> <game folder> <out folder> <DiDiv probe program>
set -uo pipefail
program="$1" game="$2" out="$3" probe="$4"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import convert sox
[ -x "$probe" ] || { echo "FAIL: no DiDiv probe at $probe"; exit 1; }

W=800 H=600
e2e_prepare
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name Harrowvale\n' "$W" "$H" > "$work/cfg.txt"
# A second interface language: a few of the options screen's texts.
printf 'tx_langname Deutsch\n3a_tit_audi Optionen - Klang\n3a_tit_game Optionen - Spiel\n3a_sel_audi Klang\n3a_sel_game Spiel\n3a_opselect Optionen\n' \
    > "$work/data/language/Deutsch.txt"
e2e_ports 1 1
port=$e2e_port
didiv="$work/didiv.txt" commands="$work/didiv_commands.txt" audio="$work/audio.raw"
: > "$commands"
e2e_start_xvfb 1280x720

heard() { grep -q -- "$1" "$didiv" 2> /dev/null; }
players_of_kind() { awk -v k="$1" '$1 == "player" && $3 == k { print $2 }' "$didiv" | sort -u; }
top_speed() { awk -v id="$1" -v t="$2" '$1 == "car" && $3 == id && $2 >= t && $4 > m { m = $4 } END { printf "%.2f", m + 0 }' "$didiv"; }
probe_ms() { awk '$1 == "car" { t = $2 } END { print t + 0 }' "$didiv"; }
races_heard() { grep -c '^race ' "$didiv" 2> /dev/null; }


# The audio capture: 44100 Hz, 16-bit stereo; seconds since it began, and the RMS (dBFS) of a stretch of it.
now_in_capture() { awk -v n="$(stat -c %s "$audio" 2> /dev/null || echo 0)" 'BEGIN { printf "%.2f", n / 176400 }'; }
rms() {
    sox -t raw -r 44100 -e signed -b 16 -c 2 "$audio" -n trim "$1" "$2" stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'
}
# A page tab of the options screen: page 1..9 down the left column.
tab() { click -0.825 "$(awk -v p="$1" 'BEGIN { printf "%.4f", -0.7 + 0.125 * (p - 1) }')"; sleep 0.5; }
# Mean colour of a patch of the window (screen units: x0 y0 x1 y1).
patch_of() {
    patch_mean "$(last_shot "$1")" "$(px "$2")" "$(py "$3")" $(($(px "$4") - $(px "$2"))) $(($(py "$5") - $(py "$3")))
}
differs() {
    awk -v a="$1" -v b="$2" 'BEGIN { split(a, p); split(b, q); d = 0
        for (i = 1; i <= 3; i++) { e = p[i] - q[i]; if (e < 0) e = -e; d += e }
        exit !(d > 3) }'
}

e2e_run_program SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$audio" "$program" "/didiv=$port"
"$probe" "$port" "$didiv" "$commands" 900 > "$work/probe.out" 2>&1 &
probe_pid=$!
wait_for 120 logged "end of initialisation" || fail "the program did not finish starting"
find_window
wait_for 30 heard connected || fail "the DiDiv probe could not connect to port $port"

reach_entry || fail "the entry screen did not appear"
sleep 3  # the title's piece gives way to the menu music

# "Options", the last line of the main menu: the options screen opens on its first page, Audio, with the page tabs
# down the left side where the entry screen shows its background.
shot "entry"
click 0.625 0.3125
sleep 1
shot "audio"
differs "$(patch_of entry -0.95 -0.75 -0.7 0.25)" "$(patch_of audio -0.95 -0.75 -0.7 0.25)" ||
    fail "Options did not open the options screen"

# The music volume from 10 down to 5 with the slider's minus button: five steps of the 1.15 volume curve, a
# factor of 2.011 in amplitude (-6.07 dB).
before_from=$(now_in_capture)
sleep 4
before=$(rms "$before_from" 3.5)
xdotool mousemove --window "$window" "$(px -0.235)" "$(py -0.525)"
sleep 0.3
xdotool click --repeat 50 --delay 80 1
sleep 1
shot "audio_music_down"
after_from=$(now_in_capture)
sleep 4
after=$(rms "$after_from" 3.5)
echo "menu music RMS before ${before} dBFS, after ${after} dBFS"
case "$before$after" in *inf*|"") fail "no menu music was heard to compare" ;; esac

# Every page, one screenshot each.
names=(audio screen graphics view display driver controls game misc)
for page in 2 3 4 5 6 7 8 9; do
    tab "$page"
    shot "page_${names[$((page - 1))]}"
done

# Driver: the figure preview stands above the model arrows, where the display page shows only the background.
differs "$(patch_of page_display 0.55 -0.8 0.75 0.3)" "$(patch_of page_driver 0.55 -0.8 0.75 0.3)" ||
    fail "the driver page shows no figure"

# Controls: the steering dial above the tabs follows the pointer under mouse steering. The needle (the palette's
# red on the arc) lies on the pointer's side of the dial's middle: with the pointer a quarter of the window from
# either side and the centre reduction of 0.8, 0.2 of full lock.
red_in() {  # <shot> <x0> <y0> <x1> <y1> in screen units: the count of the needle's red pixels there
    convert "$(last_shot "$1")" -crop "$(($(px "$4") - $(px "$2")))x$(($(py "$5") - $(py "$3")))+$(px "$2")+$(py "$3")" \
        +repage -depth 8 txt:- 2> /dev/null |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
        awk '$1 > 150 && $2 < 90 && $3 < 90 { n++ } END { print n + 0 }'
}
tab 7
for side in left right; do
    xdotool mousemove --window "$window" $([ "$side" = left ] && echo $((W / 4)) || echo $((W * 3 / 4))) $((H / 2))
    sleep 0.5
    shot "controls_dial_$side"
done
left_of_left=$(red_in controls_dial_left -0.2 -0.24 0 -0.14)
right_of_left=$(red_in controls_dial_left 0 -0.24 0.2 -0.14)
left_of_right=$(red_in controls_dial_right -0.2 -0.24 0 -0.14)
right_of_right=$(red_in controls_dial_right 0 -0.24 0.2 -0.14)
echo "dial needle pixels: pointer left ${left_of_left}|${right_of_left}, pointer right ${left_of_right}|${right_of_right}"
[ "$left_of_left" -gt 0 ] && [ "$right_of_left" -eq 0 ] && [ "$right_of_right" -gt 0 ] && [ "$left_of_right" -eq 0 ] ||
    fail "the steering dial's needle did not follow the pointer"

# Controls: the key button of "Accelerate" (the first row of the first tab with the mouse steering), then J.
click -0.525 0.025
sleep 0.5
shot "controls_waiting"
hold_key j
shot "controls_j"

# Game: the language list on the right, English first, then the second language.
tab 8
shot "game_english"
click 0.78 -0.875
sleep 1
shot "game_deutsch"
pixels_changed() {
    convert "$(last_shot "$1")" -crop "$(px -0.5)x$(py -0.88)+0+0" +repage "$work/crop_a.png"
    convert "$(last_shot "$2")" -crop "$(px -0.5)x$(py -0.88)+0+0" +repage "$work/crop_b.png"
    local changed
    changed=$(compare -metric AE -fuzz 15% "$work/crop_a.png" "$work/crop_b.png" null: 2>&1)
    echo "pixels of the title and first tab changed: $changed"
    awk -v n="$changed" 'BEGIN { exit !(n + 0 > 100) }'
}
pixels_changed game_english game_deutsch || fail "choosing the language did not change the page's title"

# Esc closes the options screen; the settings are in cfg.txt.
key Escape
wait_for 10 on_entry || fail "Esc did not close the options screen"
grep -q '^Language Deutsch' "$work/cfg.txt" || fail "cfg.txt does not hold the language: $(grep Language "$work/cfg.txt")"
# The volume saved is the one heard: each step of the setting is a factor of 1.15 in amplitude.
music=$(awk '$1 == "MUSIC" { print $2 }' "$work/cfg.txt")
expected=$(awk -v m="$music" 'BEGIN { printf "%.2f", 20 * log(1.15 ^ (m - 10)) / log(10) }')
echo "MUSIC ${music} in cfg.txt: expected ${expected} dB"
awk -v m="$music" 'BEGIN { exit !(m >= 4.5 && m <= 5.5) }' || fail "the music volume is not about 5 in cfg.txt: ${music}"
awk -v a="$before" -v b="$after" -v e="$expected" 'BEGIN { d = b - a - e; exit !(d < 1 && d > -1) }' ||
    fail "the music did not become quieter by ${expected} dB (before ${before}, after ${after})"
shot "entry_deutsch"

# A race driven with J: Single player, GO, first gear, J held.
click 0.625 -0.0625
wait_for 60 on_setup || fail "the game setup screen did not appear"
races=$(races_heard)
click 0.875 0.925
wait_for 30 eval '[ "$(races_heard)" -gt "$races" ] && ! go_shown' || fail "GO did not start the race"
wait_for 20 eval '[ -n "$(players_of_kind 0)" ]' || fail "DiDiv heard no local driver"
own=$(players_of_kind 0)
xdotool mousemove --window "$window" $((W / 2)) $((H / 2))
sleep 6  # the start lights
hold_key s
start_ms=$(probe_ms)
xdotool keydown j
sleep 6
xdotool keyup j
shot "race_with_j"
speed=$(top_speed "$own" "$start_ms")
echo "top speed with J held: ${speed} m/s"
awk -v s="$speed" 'BEGIN { exit !(s > 5) }' || fail "J did not accelerate the car (top speed ${speed} m/s)"
key Escape
sleep 1
click -0.825 0.925
wait_for 30 on_setup || fail "\"end race\" did not lead back to the setup screen"
key Escape
wait_for 30 on_entry || fail "Esc did not leave the setup screen"

# The screen page: the first display mode in the list; the window becomes that mode's full screen.
geometry() { xdotool getwindowgeometry "$window" 2> /dev/null | awk '/Geometry/ { print $2 }'; }
windowed=$(geometry)
shot "entry_again"
click 0.625 0.3125
sleep 1
shot "options_again"
differs "$(patch_of entry_again -0.95 -0.75 -0.7 0.25)" "$(patch_of options_again -0.95 -0.75 -0.7 0.25)" ||
    fail "Options did not open again"
tab 2
shot "screen_modes"
click -0.5 -0.475
changed() { [ "$(geometry)" != "$windowed" ]; }
wait_for 20 changed || fail "choosing a display mode did not change the window ($windowed)"
echo "window ${windowed} became $(geometry)"
sleep 2
import -window root "$shots/99_full_screen.png" 2> /dev/null
echo "PASS"
