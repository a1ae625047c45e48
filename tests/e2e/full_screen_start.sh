#!/usr/bin/env bash
# A first start in full screen, in a virtual X server with no window manager: the window must cover the whole
# display (the display's own mode, placed at its origin) and the title's logo must be drawn across it, not a
# 640 x 480 corner of a larger picture. A screenshot goes to <out>/shots.
# Usage: full_screen_start.sh <korvane program> <game folder> <out folder>
set -uo pipefail
program="$1" game="$2" out="$3"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import

W=1024 H=768
e2e_prepare
# No "Start Windowed" and no "Window" lines: the first start's full screen.
printf 'Welcome B5 0\nPly Name Tester\nMap Name Harrowvale\n' > "$work/cfg.txt"
# A full-screen program may not end on a polite signal: it is killed outright.
trap '[ -n "$program_pid" ] && kill -9 "$program_pid" 2> /dev/null; e2e_finish' EXIT
e2e_start_xvfb ${W}x${H}

e2e_run_program SDL_AUDIODRIVER=dummy "$program"

# The window covers the display once the program has made it full screen.
geometry=""
covers_display() {
    window=$(xdotool search --name '^Korvane$' 2> /dev/null | head -n1)
    [ -n "$window" ] || return 1
    geometry=$(xdotool getwindowgeometry "$window" 2> /dev/null | tr -d '\n')
    case "$geometry" in *"Position: 0,0"*"Geometry: ${W}x${H}"*) return 0 ;; esac
    return 1
}
wait_for 300 covers_display
running || { echo "FAIL: the program ended"; tail -20 "$work/output"; exit 1; }
case "$geometry" in
    *"Position: 0,0"*"Geometry: ${W}x${H}"*) ;;
    *) echo "FAIL: the full-screen window is not the display: $geometry"; exit 1 ;;
esac

# The title's logo box (dark blue) spans most of the width in the middle band: both ends must be drawn.
wait_for 400 eval 'rgb_test blue $((W / 10)) $((H * 2 / 5)) && rgb_test blue $((W * 9 / 10)) $((H * 2 / 5))'
import -window root "$shots/title.png" 2> /dev/null
rgb_test blue $((W / 10)) $((H * 2 / 5)) || { echo "FAIL: no logo at the left of the display"; exit 1; }
rgb_test blue $((W * 9 / 10)) $((H * 2 / 5)) || { echo "FAIL: no logo at the right of the display (a cropped picture)"; exit 1; }
echo "full screen: $geometry"
echo "1 passed, 0 failed"
