#!/usr/bin/env bash
# The real program in a virtual X server, driven by clicks and keys from xdotool: the title (skipped), the entry
# screen's Single player, three AI drivers added on the game setup screen, GO, ten seconds of driving with the
# keyboard, the in-game menu's "end race", back to the entry screen and out through the credits. A screenshot of
# each screen goes to <out>/shots; the program must end with exit code 0 and log no error.
# Usage: menus_to_race.sh <korvane program> <game folder> <out folder>
set -uo pipefail
program="$1" game="$2" out="$3"

if ! command -v Xvfb > /dev/null 2>&1; then
    echo "SKIP: Xvfb is not installed (scripts/setup-deps.sh installs xvfb, xdotool and imagemagick)"
    exit 77
fi
for tool in xdotool import convert; do
    command -v "$tool" > /dev/null 2>&1 || { echo "FAIL: $tool is not installed (scripts/setup-deps.sh)"; exit 1; }
done
[ -x "$program" ] || { echo "FAIL: no program at $program"; exit 1; }
[ -d "$game/data" ] || { echo "FAIL: no game folder at $game"; exit 1; }

W=800 H=600
work="$out/run"
shots="$out/shots"
rm -rf "$out"
mkdir -p "$work" "$shots"
# The program writes into its folder (settings, replays, grids): it gets a copy of the game data of its own.
cp -r "$game/data" "$work/"
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name Harrowvale\n' "$W" "$H" > "$work/cfg.txt"

xvfb_pid="" program_pid="" failed=0
finish() {
    [ -n "$program_pid" ] && kill "$program_pid" 2> /dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null
    wait 2> /dev/null
}
trap finish EXIT

fail() {
    echo "FAIL: $*"
    shot "failure"
    echo "--- log"; tail -40 "$work/deb.log" 2> /dev/null
    echo "--- program output"; tail -40 "$work/output" 2> /dev/null
    exit 1
}

Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5> "$work/display" 2> "$work/xvfb.err" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.err"; echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

shot_count=0
shot() {
    shot_count=$((shot_count + 1))
    import -window root -crop "${W}x${H}+0+0" "$shots/$(printf '%02d' "$shot_count")_$1.png" 2> /dev/null
}

# The colour of one pixel of the window as "r g b" (0..255).
pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2> /dev/null |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -n1
}
rgb_test() {
    local r g b
    read -r r g b <<< "$(pixel "$2" "$3")"
    [ -n "${b:-}" ] || return 1
    case "$1" in
        green) [ "$g" -gt $((r + 40)) ] && [ "$g" -gt $((b + 40)) ] ;;
        orange) [ "$r" -gt $((g + 50)) ] && [ "$r" -gt $((b + 80)) ] ;;
        dark) [ $((r + g + b)) -lt 30 ] ;;
        grey) [ "$r" -gt 50 ] && [ $((r - g)) -lt 20 ] && [ $((g - r)) -lt 20 ] && [ $((g - b)) -lt 20 ] ;;
    esac
}
# Waits up to $1 seconds for the command after it to succeed; gives up at once when the program has ended.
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
# Screen units (-1..1 across, -1 top .. 1 bottom) to window pixels.
px() { awk -v v="$1" -v n="$W" 'BEGIN { printf "%d", (v + 1) / 2 * n }'; }
py() { awk -v v="$1" -v n="$H" 'BEGIN { printf "%d", (v + 1) / 2 * n }'; }
click() {
    xdotool mousemove --window "$window" "$(px "$1")" "$(py "$2")"
    sleep 0.2
    xdotool click 1
    sleep 0.5
}
key() {
    xdotool key "$@"
    sleep 0.5
}
logged() { grep -q -- "$1" "$work/deb.log" 2> /dev/null; }
running() { kill -0 "$program_pid" 2> /dev/null; }

start_time=$SECONDS
(
    cd "$work" || exit 1
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 ASAN_OPTIONS=detect_leaks=0 \
        exec "$program"
) > "$work/output" 2>&1 &
program_pid=$!

wait_for 120 logged "end of initialisation" || fail "the program did not finish starting"
window=""
for _ in $(seq 50); do
    window=$(xdotool search --onlyvisible --name 'Korvane' 2> /dev/null | head -n1)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || fail "no program window"
xdotool windowfocus --sync "$window" 2> /dev/null
# The title loads the current track, then fades the logo in.
logo_shown() { ! rgb_test dark 400 300; }
wait_for 90 logo_shown || fail "the title showed no logo"
shot "title"

# What the screens look like at a few points: the orange back (or exit, or "end race") button at the bottom
# left, the green GO at the bottom right, and the grey boxes of the start grid's rows on the setup screen.
back_shown() { rgb_test orange 12 575; }
go_shown() { rgb_test green 785 575; }
grid_row() { rgb_test grey 515 $((200 + $1 * 177 / 10)); }
on_entry() { back_shown && ! go_shown; }
on_setup() { back_shown && go_shown; }
in_race() { ! back_shown && ! go_shown; }
game_menu() { back_shown && ! go_shown; }

# Esc skips the logo; the title hands over to the entry screen once the current track has loaded.
key Escape
wait_for 90 on_entry || fail "the entry screen did not appear"
shot "entry"

# Single player (the third menu row): the game setup screen with the local driver on the grid.
click 0.625 -0.0625
wait_for 60 on_setup || fail "the game setup screen did not appear"
wait_for 20 grid_row 0 || fail "the local driver is not on the start grid"
grid_row 1 && fail "the grid has more than the local driver"
shot "setup"
for row in 1 2 3; do
    click 0.4 -0.51
    wait_for 20 grid_row "$row" || fail "\"add AI driver\" added no row $row to the grid"
done
shot "setup_with_ai"

# GO: the race starts with the AI drivers; then the throttle (Up) is held for ten seconds, steering a little.
click 0.875 0.925
wait_for 30 in_race || fail "GO did not start the race"
shot "race_start"
xdotool keydown Up
sleep 4
xdotool keydown Left
sleep 1
xdotool keyup Left
sleep 5
xdotool keyup Up
shot "race_driving"
running || fail "the program ended during the race"

# Esc: the in-game menu; its "end race" (the wide button at the bottom left) goes back to the setup screen,
# whose Esc leads to the entry screen.
key Escape
wait_for 20 game_menu || fail "Esc opened no in-game menu"
shot "game_menu"
click -0.825 0.925
wait_for 30 on_setup || fail "\"end race\" did not lead back to the setup screen"
grid_row 3 || fail "the AI drivers left the grid"
shot "setup_after_race"
key Escape
wait_for 20 on_entry || fail "Esc on the setup screen did not lead to the entry screen"
shot "entry_again"

# "exit" (bottom left) leads to the credits; a key there ends the program.
click -0.875 0.925
wait_for 20 eval '! back_shown' || fail "\"exit\" did not leave the entry screen"
sleep 1
shot "credits"
key space
for _ in $(seq 150); do running || break; sleep 0.2; done
running && fail "the program did not end after the credits"
wait "$program_pid"
rc=$?
program_pid=""
echo "the run took $((SECONDS - start_time)) s; screenshots in $shots"

[ "$rc" -eq 0 ] || fail "exit code $rc"
logged "EXIT" || fail "the log does not end with EXIT"
if grep -E -i -n 'error|could not|failed|problem|not found' "$work/deb.log"; then fail "the log reports an error"; fi
if grep -E -n 'AddressSanitizer|runtime error|LeakSanitizer' "$work/output"; then fail "the sanitizer reported"; fi
echo "PASS"
