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
e2e_start_xvfb 1280x720

# The audio capture: 44100 Hz, 16-bit stereo; seconds since it began, and the RMS (dBFS) of a stretch of it once
# the capture holds all of it (the disk driver writes as the sound plays).
now_in_capture() { awk -v n="$(stat -c %s "$audio" 2> /dev/null || echo 0)" 'BEGIN { printf "%.2f", n / 176400 }'; }
captured_past() { awk -v t="$(now_in_capture)" -v e="$1" 'BEGIN { exit !(t >= e) }'; }
rms() {
    wait_for 120 captured_past "$(awk -v a="$1" -v b="$2" 'BEGIN { print a + b }')" || fail "the sound capture stopped"
    sox -t raw -r 44100 -e signed -b 16 -c 2 "$audio" -n trim "$1" "$2" stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'
}
# Half a second after the capture's present moment.
soon_in_capture() { awk -v a="$(now_in_capture)" 'BEGIN { print a + 0.5 }'; }
# The page's title at the top left, which names each page.
title_box="0 0 $((W * 45 / 100)) $((H * 8 / 100))"
# A page tab of the options screen: page 1..9 down the left column; its page shows once the title changed.
tab() {
    local before
    before=$(region_hash $title_box)
    click -0.825 "$(awk -v p="$1" 'BEGIN { printf "%.4f", -0.7 + 0.125 * (p - 1) }')"
    wait_for 60 region_changed "$before" $title_box || fail "the tab of page $1 did not open its page"
}
# Mean colour of a patch of the window (screen units: x0 y0 x1 y1).
patch_of() {
    patch_mean "$(last_shot "$1")" "$(px "$2")" "$(py "$3")" $(($(px "$4") - $(px "$2"))) $(($(py "$5") - $(py "$3")))
}
differs() {
    awk -v a="$1" -v b="$2" 'BEGIN { split(a, p); split(b, q); d = 0
        for (i = 1; i <= 3; i++) { e = p[i] - q[i]; if (e < 0) e = -e; d += e }
        exit !(d > 3) }'
}
# Options opens its screen over the entry screen: the tabs stand where the entry screen shows its background.
options_opened_over() {
    shot "$2"
    differs "$(patch_of "$1" -0.95 -0.75 -0.7 0.25)" "$(patch_of "$2" -0.95 -0.75 -0.7 0.25)"
}

e2e_start_with_probe SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$audio" "$program"

reach_entry || fail "the entry screen did not appear"
# The title's piece gives way to the menus' playlist, whose piece names itself in a message line.
wait_for 120 heard "^msg OGG: TITLE=Grid Walk" || fail "the menu music did not start"

# "Options", the last line of the main menu: the options screen opens on its first page, Audio, with the page tabs
# down the left side where the entry screen shows its background.
shot "entry"
click 0.625 0.3125
wait_for 60 options_opened_over entry audio || fail "Options did not open the options screen"

# The music volume from 10 down to 5 with the slider's minus button: five steps of the 1.15 volume curve, a
# factor of 2.011 in amplitude (-6.07 dB). Each click takes 0.1 off, which the row's label shows.
before_from=$(soon_in_capture)
music_before=$(rms "$before_from" 3.5)
music_label=$(box -0.72 -0.54 -0.25 -0.5)
for n in $(seq 50); do
    label=$(region_hash $music_label)
    click -0.235 -0.525
    wait_for 30 region_changed "$label" $music_label || fail "click $n on the music volume's minus changed nothing"
done
shot "audio_music_down"
after_from=$(soon_in_capture)
music_after=$(rms "$after_from" 3.5)
echo "menu music RMS before ${music_before} dBFS, after ${music_after} dBFS"
case "$music_before$music_after" in *inf*|"") fail "no menu music was heard to compare" ;; esac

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
needle_left() { red_in "controls_dial_$1" -0.2 -0.24 0 -0.14; }
needle_right() { red_in "controls_dial_$1" 0 -0.24 0.2 -0.14; }
needle_on() {  # <side>: the shot of that side shows the needle on that side of the dial's middle only
    if [ "$1" = left ]; then [ "$(needle_left left)" -gt 0 ] && [ "$(needle_right left)" -eq 0 ]
    else [ "$(needle_right right)" -gt 0 ] && [ "$(needle_left right)" -eq 0 ]; fi
}
needle_shown() { shot "controls_dial_$1"; needle_on "$1"; }
tab 7
xdotool mousemove --window "$window" $((W / 4)) $((H / 2))
wait_for 30 needle_shown left
xdotool mousemove --window "$window" $((W * 3 / 4)) $((H / 2))
wait_for 30 needle_shown right
echo "dial needle pixels: pointer left $(needle_left left)|$(needle_right left)," \
    "pointer right $(needle_left right)|$(needle_right right)"
needle_on left && needle_on right || fail "the steering dial's needle did not follow the pointer"

# Controls: the key button of "Accelerate" (the first row of the first tab with the mouse steering) waits for a
# key, then shows J.
key_button=$(box -0.6 0 -0.3 0.06)
before=$(region_hash $key_button)
click -0.525 0.025
wait_for 30 region_changed "$before" $key_button || fail "the key button of \"Accelerate\" did not wait for a key"
shot "controls_waiting"
before=$(region_hash $key_button)
key j
wait_for 30 region_changed "$before" $key_button || fail "J was not taken for \"Accelerate\""
shot "controls_j"

# Game: the language list on the right, English first, then the second language.
tab 8
shot "game_english"
pixels_changed() {
    shot "game_deutsch"
    convert "$(last_shot game_english)" -crop "$(px -0.5)x$(py -0.88)+0+0" +repage "$work/crop_a.png"
    convert "$(last_shot game_deutsch)" -crop "$(px -0.5)x$(py -0.88)+0+0" +repage "$work/crop_b.png"
    changed=$(compare -metric AE -fuzz 15% "$work/crop_a.png" "$work/crop_b.png" null: 2>&1)
    awk -v n="$changed" 'BEGIN { exit !(n + 0 > 100) }'
}
click 0.78 -0.875
wait_for 60 pixels_changed
echo "pixels of the title and first tab changed: $changed"
pixels_changed || fail "choosing the language did not change the page's title"

# Esc closes the options screen; the settings are in cfg.txt.
key Escape
wait_for 60 on_entry || fail "Esc did not close the options screen"
grep -q '^Language Deutsch' "$work/cfg.txt" || fail "cfg.txt does not hold the language: $(grep Language "$work/cfg.txt")"
# The volume saved is the one heard: each step of the setting is a factor of 1.15 in amplitude.
music=$(awk '$1 == "MUSIC" { print $2 }' "$work/cfg.txt")
expected=$(awk -v m="$music" 'BEGIN { printf "%.2f", 20 * log(1.15 ^ (m - 10)) / log(10) }')
echo "MUSIC ${music} in cfg.txt: expected ${expected} dB"
awk -v m="$music" 'BEGIN { exit !(m >= 4.5 && m <= 5.5) }' || fail "the music volume is not about 5 in cfg.txt: ${music}"
awk -v a="$music_before" -v b="$music_after" -v e="$expected" 'BEGIN { d = b - a - e; exit !(d < 1 && d > -1) }' ||
    fail "the music did not become quieter by ${expected} dB (before ${music_before}, after ${music_after})"
shot "entry_deutsch"

# A race driven with J: Single player, GO, first gear once the race's first half second (which clears the
# controls) has passed, J held until the car has sped up.
click 0.625 -0.0625
wait_for 120 on_setup || fail "the game setup screen did not appear"
races=$(races_heard)
click 0.875 0.925
wait_for 120 eval '[ "$(races_heard)" -gt "$races" ] && ! go_shown' || fail "GO did not start the race"
wait_for 60 eval '[ -n "$(players_of_kind 0)" ]' || fail "DiDiv heard no local driver"
own=$(players_of_kind 0)
first_ms=$(awk -v id="$own" '$1 == "car" && $3 == id { print $2; exit }' "$didiv")
wait_for 60 eval '[ "$(probe_ms)" -gt $((${first_ms:-0} + 2000)) ]' || fail "DiDiv heard the race for no two seconds"
xdotool mousemove --window "$window" $((W / 2)) $((H / 2))
hold_key s
start_ms=$(probe_ms)
fast() { awk -v s="$(top_speed "$own" "$start_ms")" 'BEGIN { exit !(s > 5) }'; }
xdotool keydown j
wait_for 120 fast
xdotool keyup j
shot "race_with_j"
speed=$(top_speed "$own" "$start_ms")
echo "top speed with J held: ${speed} m/s"
fast || fail "J did not accelerate the car (top speed ${speed} m/s)"
key Escape
wait_for 60 eval 'back_shown && ! go_shown' || fail "Esc opened no in-game menu"
click -0.825 0.925
wait_for 120 on_setup || fail "\"end race\" did not lead back to the setup screen"
key Escape
wait_for 120 on_entry || fail "Esc did not leave the setup screen"

# The screen page: the first display mode in the list; the window becomes that mode's full screen.
geometry() { xdotool getwindowgeometry "$window" 2> /dev/null | awk '/Geometry/ { print $2 }'; }
windowed=$(geometry)
shot "entry_again"
click 0.625 0.3125
wait_for 60 options_opened_over entry_again options_again || fail "Options did not open again"
tab 2
shot "screen_modes"
click -0.5 -0.475
changed() { [ "$(geometry)" != "$windowed" ]; }
wait_for 60 changed || fail "choosing a display mode did not change the window ($windowed)"
echo "window ${windowed} became $(geometry)"
wait_for 20 still_picture
import -window root "$shots/99_full_screen.png" 2> /dev/null
echo "PASS"
