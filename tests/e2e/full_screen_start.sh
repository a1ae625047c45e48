#!/usr/bin/env bash
# A first start in full screen, in a virtual X server with no window manager: the window must cover the whole
# display (the display's own mode, placed at its origin) and the title's logo must be drawn across it, not a
# 640 x 480 corner of a larger picture. A screenshot goes to <out>/shots.
# Usage: full_screen_start.sh <korvane program> <game folder> <out folder>
set -uo pipefail
program="$1" game="$2" out="$3"

if ! command -v Xvfb > /dev/null 2>&1; then
    echo "SKIP: Xvfb is not installed (scripts/setup-deps.sh installs xvfb, xdotool and imagemagick)"
    exit 77
fi
for tool in xdotool import; do
    command -v "$tool" > /dev/null 2>&1 || { echo "FAIL: $tool is not installed (scripts/setup-deps.sh)"; exit 1; }
done
[ -x "$program" ] || { echo "FAIL: no program at $program"; exit 1; }
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"  # it runs in its own folder
[ -d "$game/data" ] || { echo "FAIL: no game folder at $game"; exit 1; }

W=1024 H=768
work="$out/run"
shots="$out/shots"
rm -rf "$out"
mkdir -p "$work" "$shots"
cp -r "$game/data" "$work/"
# No "Start Windowed" and no "Window" lines: the first start's full screen.
printf 'Welcome B5 0\nPly Name Tester\nMap Name Harrowvale\n' > "$work/cfg.txt"

xvfb_pid="" program_pid=""
finish() {
    [ -n "$program_pid" ] && kill -9 "$program_pid" 2> /dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null
    wait 2> /dev/null
}
trap finish EXIT

Xvfb -displayfd 5 -screen 0 ${W}x${H}x24 -nolisten tcp 5> "$work/display" 2> "$work/xvfb.err" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.err"; echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

(cd "$work" && SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 exec "$program" > "$work/output" 2>&1) &
program_pid=$!

geometry=""
for _ in $(seq 150); do
    window=$(xdotool search --name '^Korvane$' 2> /dev/null | head -n1)
    if [ -n "$window" ]; then
        geometry=$(xdotool getwindowgeometry "$window" 2> /dev/null | tr -d '\n')
        case "$geometry" in *"Position: 0,0"*"Geometry: ${W}x${H}"*) break ;; esac
    fi
    kill -0 "$program_pid" 2> /dev/null || { echo "FAIL: the program ended"; tail -20 "$work/output"; exit 1; }
    sleep 0.2
done
case "$geometry" in
    *"Position: 0,0"*"Geometry: ${W}x${H}"*) ;;
    *) echo "FAIL: the full-screen window is not the display: $geometry"; exit 1 ;;
esac

# The title's logo box (dark blue) spans most of the width in the middle band: both ends must be drawn.
pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2> /dev/null |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -n1
}
blue() {
    local r g b
    read -r r g b <<< "$(pixel "$1" "$2")"
    [ -n "${b:-}" ] && [ "$b" -gt $((r + 30)) ] && [ "$b" -gt $((g + 20)) ]
}
for _ in $(seq 100); do
    blue $((W / 10)) $((H * 2 / 5)) && blue $((W * 9 / 10)) $((H * 2 / 5)) && break
    sleep 0.2
done
import -window root "$shots/title.png" 2> /dev/null
blue $((W / 10)) $((H * 2 / 5)) || { echo "FAIL: no logo at the left of the display"; exit 1; }
blue $((W * 9 / 10)) $((H * 2 / 5)) || { echo "FAIL: no logo at the right of the display (a cropped picture)"; exit 1; }
echo "full screen: $geometry"
echo "1 passed, 0 failed"
