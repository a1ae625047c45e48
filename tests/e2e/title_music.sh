#!/usr/bin/env bash
# The real program's title plays its music and the menus their playlist: the program runs in a virtual X server
# with SDL's disk audio driver, which writes what the program plays into a file in the format the program opens the
# device with (44100 Hz, signed 16-bit little-endian, stereo, no header). A few seconds of the logo are heard, Esc
# leads to the entry screen, "exit" to the credits and a key ends the program; sox measures the capture while the
# logo showed, and while the entry screen showed (the playlist's menu music).
# Usage: title_music.sh <korvane program> <game folder> <out folder>
set -uo pipefail
program="$1" game="$2" out="$3"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import sox

W=800 H=600
e2e_prepare
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name Harrowvale\n' "$W" "$H" > "$work/cfg.txt"
capture="$work/audio.raw"
e2e_start_xvfb 1024x768

# Seconds of sound in the capture; the capture holding at least $1 seconds (the disk driver writes as the sound
# plays, so a stretch is heard once it is in the file).
captured() { awk -v n="$(stat -c %s "$capture" 2> /dev/null || echo 0)" 'BEGIN { printf "%.2f", n / 176400 }'; }
captured_past() { awk -v t="$(captured)" -v e="$1" 'BEGIN { exit !(t >= e) }'; }
plus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a + b }'; }

# The disk driver's file starts when the program opens the audio device, at start-up just before the title.
e2e_run_program SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$capture" "$program"

wait_for 300 logged "end of initialisation" || fail "the program did not finish starting"
wait_for 60 test -s "$capture" || fail "the program opened no audio device (the disk driver wrote nothing)"
find_window
logo_shown() { ! rgb_test dark 400 300; }
wait_for 400 logo_shown || fail "the title showed no logo"
# Six seconds of the logo heard, then Esc.
logo=$(captured)
wait_for 120 captured_past "$(plus "$logo" 6)" || fail "the sound capture stopped"
left=$(captured)
xdotool key Escape
wait_for 120 rgb_test orange 12 575 || fail "the entry screen did not appear"
# The entry screen plays the playlist's menu channel (radio.rad of the music folder) once the title's piece stops:
# five seconds of it heard.
entry=$(captured)
wait_for 120 captured_past "$(plus "$entry" 5)" || fail "the sound capture stopped"
menus_left=$(captured)

# "exit" (bottom left) leads to the credits; a key there ends the program.
back_shown() { rgb_test orange 12 575; }
exit_through_credits
[ "$rc" -eq 0 ] || fail "exit code $rc"

# RMS level (dBFS) of a stretch of the capture; "-inf" for silence.
rms() {
    sox -t raw -r 44100 -e signed -b 16 -c 2 "$capture" -n trim "$1" "$2" stats 2>&1 |
        awk '/^RMS lev dB/ { print $4 }'
}
seconds=$(awk -v n="$(stat -c %s "$capture")" 'BEGIN { printf "%.1f", n / 176400 }')
# The logo was seen up to 0.2 s after it appeared; the stretch heard leaves a second either side.
from=$(awk -v a="$logo" 'BEGIN { printf "%.2f", a + 1 }')
length=$(awk -v a="$logo" -v b="$left" 'BEGIN { printf "%.2f", b - a - 2 }')
title=$(rms "$from" "$length")
echo "capture ${seconds} s; logo from ${logo} s, Esc at ${left} s: title music RMS ${title} dBFS"
case "$title" in
    ""|-inf) fail "the title is silent" ;;
esac
awk -v v="$title" 'BEGIN { exit !(v > -35) }' || fail "the title music is too quiet: RMS ${title} dBFS"
# The menus' music: from a second after the entry screen showed to a second before "exit".
from=$(awk -v a="$entry" 'BEGIN { printf "%.2f", a + 1 }')
length=$(awk -v a="$entry" -v b="$menus_left" 'BEGIN { printf "%.2f", b - a - 2 }')
menus=$(rms "$from" "$length")
echo "entry screen from ${entry} s to ${menus_left} s: menu music RMS ${menus} dBFS"
case "$menus" in
    ""|-inf) fail "the entry screen is silent: the playlist plays nothing" ;;
esac
awk -v v="$menus" 'BEGIN { exit !(v > -35) }' || fail "the menu music is too quiet: RMS ${menus} dBFS"
echo "PASS"
