#!/usr/bin/env bash
# The real program's title plays its music: the program runs in a virtual X server with SDL's disk audio driver,
# which writes what the program plays into a file in the format the program opens the device with (44100 Hz,
# signed 16-bit little-endian, stereo, no header). A few seconds of the logo are heard, Esc leads to the entry
# screen, "exit" to the credits and a key ends the program; sox measures the capture while the logo showed.
# Usage: title_music.sh <korvane program> <game folder> <out folder>
set -uo pipefail
program="$1" game="$2" out="$3"

if ! command -v Xvfb > /dev/null 2>&1; then
    echo "SKIP: Xvfb is not installed (scripts/setup-deps.sh installs xvfb, xdotool and imagemagick)"
    exit 77
fi
for tool in xdotool import sox; do
    command -v "$tool" > /dev/null 2>&1 || { echo "FAIL: $tool is not installed (scripts/setup-deps.sh)"; exit 1; }
done
[ -x "$program" ] || { echo "FAIL: no program at $program"; exit 1; }
[ -d "$game/data" ] || { echo "FAIL: no game folder at $game"; exit 1; }

W=800 H=600
work="$out/run"
rm -rf "$out"
mkdir -p "$work"
cp -r "$game/data" "$work/"
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name Harrowvale\n' "$W" "$H" > "$work/cfg.txt"
capture="$work/audio.raw"

xvfb_pid="" program_pid=""
finish() {
    [ -n "$program_pid" ] && kill "$program_pid" 2> /dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null
    wait 2> /dev/null
}
trap finish EXIT

fail() {
    echo "FAIL: $*"
    echo "--- log"; tail -40 "$work/deb.log" 2> /dev/null
    echo "--- program output"; tail -20 "$work/output" 2> /dev/null
    exit 1
}

Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5> "$work/display" 2> "$work/xvfb.err" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.err"; echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2> /dev/null |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -n1
}
dark() {
    local r g b
    read -r r g b <<< "$(pixel "$1" "$2")"
    [ -n "${b:-}" ] && [ $((r + g + b)) -lt 30 ]
}
orange() {
    local r g b
    read -r r g b <<< "$(pixel "$1" "$2")"
    [ -n "${b:-}" ] && [ "$r" -gt $((g + 50)) ] && [ "$r" -gt $((b + 80)) ]
}
running() { kill -0 "$program_pid" 2> /dev/null; }
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    while [ "$SECONDS" -lt "$deadline" ]; do
        "$@" && return 0
        running || return 1
        sleep 0.2
    done
    return 1
}
logged() { grep -q -- "$1" "$work/deb.log" 2> /dev/null; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# The disk driver's file starts when the program opens the audio device, at start-up just before the title.
(
    cd "$work" || exit 1
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$capture" LIBGL_ALWAYS_SOFTWARE=1 \
        ASAN_OPTIONS=detect_leaks=0 exec "$program"
) > "$work/output" 2>&1 &
program_pid=$!

wait_for 120 logged "end of initialisation" || fail "the program did not finish starting"
for _ in $(seq 100); do [ -s "$capture" ] && break; sleep 0.1; done
opened=$(now)
[ -s "$capture" ] || fail "the program opened no audio device (the disk driver wrote nothing)"
window=""
for _ in $(seq 50); do
    window=$(xdotool search --onlyvisible --name 'Korvane' 2> /dev/null | head -n1)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || fail "no program window"
xdotool windowfocus --sync "$window" 2> /dev/null
logo_shown() { ! dark 400 300; }
wait_for 90 logo_shown || fail "the title showed no logo"
logo=$(since "$opened" "$(now)")
sleep 6
xdotool key Escape
left=$(since "$opened" "$(now)")
wait_for 60 orange 12 575 || fail "the entry screen did not appear"
sleep 1

# "exit" (bottom left) leads to the credits; a key there ends the program.
xdotool mousemove --window "$window" 50 577
sleep 0.2
xdotool click 1
wait_for 20 eval '! orange 12 575' || fail "\"exit\" did not leave the entry screen"
sleep 1
xdotool key space
for _ in $(seq 150); do running || break; sleep 0.2; done
running && fail "the program did not end after the credits"
wait "$program_pid"
rc=$?
program_pid=""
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
echo "PASS"
