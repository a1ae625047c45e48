# What the end-to-end scripts share: a run folder with its own copy of the game data, a virtual X server, the
# program's window, its pixels, clicks and keys, waiting, and failing with the log. Sourced by each script after
# it has set program, game and out.
# Every step waits for what it needs (a log line, a pixel, a file, a DiDiv line) up to a deadline generous enough
# for a busy two-core machine running the sanitizer build; a sleep only paces a loop that looks again. The program
# sees every tap of a key or click of a button, however short, one frame each: clicks and keys need no holding.

# e2e_require <tool>...: skips the test without Xvfb; fails without any other tool it needs.
e2e_require() {
    if ! command -v Xvfb > /dev/null 2>&1; then
        echo "SKIP: Xvfb is not installed (scripts/setup-deps.sh installs xvfb, xdotool, imagemagick and sox)"
        exit 77
    fi
    local tool
    for tool in "$@"; do
        command -v "$tool" > /dev/null 2>&1 || { echo "FAIL: $tool is not installed (scripts/setup-deps.sh)"; exit 1; }
    done
    [ -x "$program" ] || { echo "FAIL: no program at $program"; exit 1; }
    program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"  # it runs in its own folder
    [ -d "$game/data" ] || { echo "FAIL: no game folder at $game"; exit 1; }
}

# e2e_prepare: $out/run is the program's folder (it writes settings, replays and grids there, so it gets a copy of
# the game data of its own) and $out/shots takes the screenshots.
e2e_prepare() {
    work="$out/run"
    shots="$out/shots"
    rm -rf "$out"
    mkdir -p "$work" "$shots"
    cp -r "$game/data" "$work/"
}

xvfb_pid="" program_pid="" probe_pid=""
e2e_finish() {
    [ -n "$program_pid" ] && kill "$program_pid" 2> /dev/null
    [ -n "$probe_pid" ] && kill "$probe_pid" 2> /dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null
    wait 2> /dev/null
}
trap e2e_finish EXIT

# e2e_start_xvfb <width>x<height>: a virtual X server, which becomes DISPLAY once it is ours and takes
# connections. Each script picks its own display number from its process id, and the server counts as ours only
# when the display's lock file names it: a client connects to whatever server holds the number, so a server
# another script started on the same number a moment earlier would pass a mere connection test while ours gives
# up, and vanish with that script.
e2e_start_xvfb() {
    local attempt n deadline
    for attempt in 0 1 2 3 4 5 6 7; do
        n=$((100 + ($$ * 7 + attempt * 131) % 800))
        [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 "$1"x24 -nolisten tcp 2> "$work/xvfb.err" &
        xvfb_pid=$!
        deadline=$((SECONDS + 60))
        while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$xvfb_pid" 2> /dev/null; do
            if [ "$(tr -dc 0-9 2> /dev/null < "/tmp/.X$n-lock")" = "$xvfb_pid" ] &&
                DISPLAY=":$n" xdotool getdisplaygeometry > /dev/null 2>&1; then
                export DISPLAY=":$n"
                return 0
            fi
            sleep 0.1
        done
        kill "$xvfb_pid" 2> /dev/null
        wait "$xvfb_pid" 2> /dev/null
        xvfb_pid=""
    done
    cat "$work/xvfb.err"
    echo "FAIL: Xvfb did not start"
    exit 1
}

# e2e_ports <slot> <count>: sets e2e_port to the first of <count> free consecutive ports. Each script that listens
# has a slot of its own, so two scripts that ctest starts at once never pick the same port however close their
# process ids are; within the slot a port another program already listens on is skipped.
e2e_ports() {
    local slot=$1 count=$2 attempt base p busy
    for attempt in $(seq 0 60); do
        base=$((20000 + slot * 2000 + ((($$ + attempt * 7) % 450) * 4)))
        busy=0
        for p in $(seq "$base" $((base + count - 1))); do
            ss -Htuln "( sport = :$p )" 2> /dev/null | grep -q . && busy=1
        done
        [ "$busy" = 0 ] && { e2e_port=$base; return 0; }
    done
    echo "FAIL: no free ports in slot $slot"
    exit 1
}

# e2e_start_master <user>...: a fresh korvane-master ($master) on 127.0.0.1, an account for each user (password
# "pass-<user>") and its log in $out/master.log; sets master_pid and port.
e2e_start_master() {
    local user
    for user in "$@"; do
        printf 'pass-%s\n' "$user" | "$master" add-user "$user" --db "$out/master.db" > /dev/null 2>&1 ||
            fail "add-user $user failed"
    done
    "$master" --bind 127.0.0.1 --port 0 --db "$out/master.db" 2> "$out/master.log" &
    master_pid=$!
    wait_until 120 grep -q "listening on" "$out/master.log"
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out/master.log" | head -n1)
    [ -n "$port" ] || fail "the master server did not start"
}

# e2e_run_program [NAME=value...] <program> [argument...]: starts the program in the run folder with its output in
# $work/output, on the display e2e_start_xvfb made ready; sets program_pid.
# A display that refuses the program's first connection although it answers xdotool (seen on a busy machine: the
# program says "x11 not available" and ends) gets the program started again, up to three times.
e2e_run_program() {
    local attempt deadline
    for attempt in 1 2 3; do
        (cd "$work" && exec env SDL_VIDEODRIVER=x11 LIBGL_ALWAYS_SOFTWARE=1 ASAN_OPTIONS=detect_leaks=0 "$@") \
            > "$work/output" 2>&1 &
        program_pid=$!
        deadline=$((SECONDS + 120))
        while [ "$SECONDS" -lt "$deadline" ] && running && ! program_refused &&
            ! grep -q -e "number of adapters" -e "end of initialisation" "$work/deb.log" 2> /dev/null; do
            sleep 0.2
        done
        program_refused || return 0
        wait "$program_pid" 2> /dev/null
        echo "the display ${DISPLAY:-} refused the program (start $attempt of 3)"
    done
}
program_refused() { grep -q "x11 not available" "$work/output" 2> /dev/null; }

# e2e_start_with_probe [NAME=value...] <program> [argument...]: the program with DiDiv open on $port, and the
# script's DiDiv probe (the program $probe) connected to it, writing its lines to $didiv and sending what the script
# appends to $commands; returns once the program has started and shows its window.
e2e_start_with_probe() {
    : > "$commands"
    e2e_run_program "$@" "/didiv=$port"
    "$probe" "$port" "$didiv" "$commands" 3600 > "$work/probe.out" 2>&1 &
    probe_pid=$!
    wait_for 300 logged "end of initialisation" || fail "the program did not finish starting"
    find_window
    wait_for 60 heard connected || fail "the DiDiv probe could not connect to port $port"
}

shot_count=0
# shot <name>: a screenshot of the window's area, for the record and for the checks that compare shots.
shot() {
    shot_count=$((shot_count + 1))
    import -window root -crop "${W}x${H}+0+0" "$shots/$(printf '%02d' "$shot_count")_$1.png" 2> /dev/null
}
last_shot() { ls "$shots"/*_"$1".png 2> /dev/null | tail -n1; }

# fail <reason>: the reason, a screenshot, the ends of the log and of the program's output, and whatever the
# script's own fail_more function adds.
fail() {
    echo "FAIL: $*"
    shot "failure"
    echo "--- log"; tail -40 "$work/deb.log" 2> /dev/null
    echo "--- program output"; tail -40 "$work/output" 2> /dev/null
    grep -q "x11 not available" "$work/output" 2> /dev/null &&
        echo "--- the display ${DISPLAY:-} refused the program; its server said: $(cat "$work/xvfb.err" 2> /dev/null)"
    declare -F fail_more > /dev/null && fail_more
    exit 1
}

# The colour of one pixel of the window as "r g b" (0..255).
pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2> /dev/null |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -n1
}
# rgb_test <colour> <x> <y>: whether the pixel is of that kind of colour.
rgb_test() {
    local r g b
    read -r r g b <<< "$(pixel "$2" "$3")"
    [ -n "${b:-}" ] || return 1
    case "$1" in
        green) [ "$g" -gt $((r + 40)) ] && [ "$g" -gt $((b + 40)) ] ;;
        orange) [ "$r" -gt $((g + 50)) ] && [ "$r" -gt $((b + 80)) ] ;;
        blue) [ "$b" -gt $((r + 30)) ] && [ "$b" -gt $((g + 20)) ] ;;
        dark) [ $((r + g + b)) -lt 30 ] ;;
        grey) [ "$r" -gt 50 ] && [ $((r - g)) -lt 20 ] && [ $((g - r)) -lt 20 ] && [ $((g - b)) -lt 20 ] ;;
        *) return 1 ;;
    esac
}
# The mean brightness (0..255) of a rectangle of the window: x y width height.
brightness() {
    import -window root -crop "$3x$4+$1+$2" -colorspace Gray -resize 1x1\! -depth 8 txt:- 2> /dev/null |
        sed -n 's/.*(\([0-9]*\)[,)].*/\1/p' | head -n1
}
# The mean colour "r g b" of a w x h patch of a PNG at x, y.
mean_format='%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] %[fx:int(255*b+0.5)]'
patch_mean() {
    convert "$1" -crop "$4x$5+$2+$3" +repage -resize '1x1!' -format "$mean_format" info: 2> /dev/null
}

# plate_text <png> <x> <y> <w> <h>: the number plate on the painted body of the car in the middle of that patch of
# a PNG (every car wears a coloured livery): the box of the rows where a light, grey run is framed by the body's
# colour on both sides, and the pixels inside it
# darker than three quarters of the plate's white (its letters). Prints "width height dark"; "0 0 0" when no plate
# shows.
plate_text() {
    convert "$1" -crop "$4x$5+$2+$3" +repage -depth 8 txt:- 2> /dev/null |
        sed -n 's/^\([0-9]*\),\([0-9]*\): *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4 \5/p' |
        awk -v W="$4" -v H="$5" '
        { r[$1, $2] = $3; g[$1, $2] = $4; b[$1, $2] = $5 }
        function light(x, y,   lo, hi) {
            lo = r[x, y]; if (g[x, y] < lo) lo = g[x, y]; if (b[x, y] < lo) lo = b[x, y]
            hi = r[x, y]; if (g[x, y] > hi) hi = g[x, y]; if (b[x, y] > hi) hi = b[x, y]
            return lo >= 45 && hi - lo <= 30
        }
        # The body round the plate: its paint, a colour or a dark shade, not the light grey of the plate.
        function paint(x, y,   lo, hi) {
            lo = r[x, y]; if (g[x, y] < lo) lo = g[x, y]; if (b[x, y] < lo) lo = b[x, y]
            hi = r[x, y]; if (g[x, y] > hi) hi = g[x, y]; if (b[x, y] > hi) hi = b[x, y]
            return hi - lo >= 40 || hi < 60
        }
        END {
            x0 = W; x1 = -1; y0 = H; y1 = -1; white = 0; n = 0
            for (y = 0; y < H; y++) {
                x = 0
                while (x < W) {
                    if (!light(x, y)) { x++; continue }
                    s = x; while (x < W && light(x, y)) x++
                    # The viewed car stands in the middle of the patch: runs off the middle (kerbs) do not count.
                    if (x - s >= 24 && x - s <= 200 && s >= 3 && x + 2 < W && s + x > 0.7 * W && s + x < 1.3 * W &&
                        (paint(s - 2, y) || paint(s - 3, y)) && (paint(x + 1, y) || paint(x + 2, y))) {
                        if (s < x0) x0 = s; if (x - 1 > x1) x1 = x - 1; if (y < y0) y0 = y; if (y > y1) y1 = y
                        for (k = s; k < x; k++) { white += r[k, y] + g[k, y] + b[k, y]; n++ }
                    }
                }
            }
            if (n == 0) { print "0 0 0"; exit }
            white /= n; dark = 0
            for (y = y0 + 1; y < y1; y++)
                for (x = x0 + 1; x < x1; x++)
                    if (r[x, y] + g[x, y] + b[x, y] < 0.75 * white) dark++
            print x1 - x0 + 1, y1 - y0 + 1, dark
        }'
}

running() { kill -0 "$program_pid" 2> /dev/null; }
logged() { grep -q -- "$1" "$work/deb.log" 2> /dev/null; }
# Waits up to $1 seconds for the command after it to succeed; gives up at once when the program has ended. The
# deadlines are wall time, generous for a busy machine: a condition met early ends the wait at once.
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
# The same for a wait that does not depend on the program running (a server, a restarter, a second program).
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    while [ "$SECONDS" -lt "$deadline" ]; do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}

# What the script's DiDiv probe heard (see didiv_probe.cpp for its lines), from the file $didiv unless another is
# given: a line, the player ids of a kind (0 the local driver, 2 local AI), a car's top speed (m/s) from a probe
# time (ms) on, the probe's time of its latest car line, the count of race starts.
heard() { grep -q -- "$1" "${2:-$didiv}" 2> /dev/null; }
players_of_kind() { awk -v k="$1" '$1 == "player" && $3 == k { print $2 }' "${2:-$didiv}" | sort -u; }
top_speed() {
    awk -v id="$1" -v t="$2" '$1 == "car" && $3 == id && $2 >= t && $4 > m { m = $4 } END { printf "%.2f", m + 0 }' \
        "${3:-$didiv}"
}
probe_ms() { awk '$1 == "car" { t = $2 } END { print t + 0 }' "${1:-$didiv}"; }
races_heard() { grep -c '^race ' "${1:-$didiv}" 2> /dev/null; }
# An AI car of this program moved since probe time $1.
any_ai_moving_since() {
    local id
    for id in $(players_of_kind 2); do
        awk -v id="$id" -v t="$1" '$1 == "car" && $3 == id && $2 >= t && $4 > 2 { f = 1 } END { exit !f }' "$didiv" &&
            return 0
    done
    return 1
}
# The local driver's car has been heard for $1 ms (the first half second of a race holds the controls clear).
own_car_heard_for() {
    local id
    id=$(players_of_kind 0 | head -n1)
    [ -n "$id" ] && awk -v id="$id" -v span="$1" '$1 == "car" && $3 == id { if (first == "") first = $2; last = $2 }
        END { exit !(first != "" && last - first >= span) }' "$didiv"
}

# drive_off: first gear, and once the program has taken the shift the throttle (the left button, pointer in the
# middle: straight ahead), until the local driver's car moves; throttle held through the shift has stalled the
# engine. A car that has not stirred in ten of the program's frames has its engine off (a lesson starts so, or it
# stalled): the throttle is let go, the ignition key (I) starts it, and the throttle goes down again. The button
# stays held; false when the car did not move.
drive_off() {
    local id from round
    id=$(players_of_kind 0 | head -n1)
    from=$(probe_ms)
    moves() { awk -v v="$(top_speed "$id" "$from")" 'BEGIN { exit !(v > 0.05) }'; }
    xdotool mousemove --window "$window" $((W / 2)) $((H / 2))
    hold_key s
    frames_pass 5 || return 1
    for round in 1 2 3; do
        xdotool mousedown 1
        frames_pass 10 || return 1
        # A car that has not stirred by now may still be held or slow to take up the drive: only a car that stays
        # put for long has its engine off (I turns a running engine off).
        wait_for 30 moves && return 0
        xdotool mouseup 1
        key i
        frames_pass 5 || return 1
    done
    xdotool mousedown 1
    wait_for 60 moves
}

# frames_pass [n [commands file, probe file]]: the program has run n more frames (1 by default), counted with DiDiv
# pings, one after another, each answered in a frame of its own; through the script's DiDiv probe ($commands,
# $didiv) unless the files of another probe are given. An input sent before is then taken (a pointer's move, for
# instance, before a key that acts where the pointer is; a line typed at a host's console).
frames_pass() {
    local i sent to=${2:-$commands} from=${3:-$didiv}
    for ((i = 0; i < ${1:-1}; i++)); do
        echo "!ping" >> "$to"
        sent=$(grep -c '^!ping$' "$to")
        wait_until 120 eval '[ "$(grep -c "^pong$" "$from" 2> /dev/null)" -ge "$sent" ]' || return 1
    done
}

# type_text <text>: typed into the program's text entry one character a frame (counted with DiDiv pings, as
# frames_pass does), so a slow frame never takes two of them at once.
type_text() {
    local i
    for ((i = 0; i < ${#1}; i++)); do
        xdotool type -- "${1:i:1}"
        frames_pass 1 || return 1
    done
}

# The program's window once it shows, focused.
find_window() {
    window=""
    visible_window() {
        window=$(xdotool search --onlyvisible --name 'Korvane' 2> /dev/null | head -n1)
        [ -n "$window" ]
    }
    wait_for 120 visible_window || fail "no program window"
    xdotool windowfocus --sync "$window" 2> /dev/null
}

# Screen units (-1..1 across, -1 top .. 1 bottom) to window pixels.
px() { awk -v v="$1" -v n="$W" 'BEGIN { printf "%d", (v + 1) / 2 * n }'; }
py() { awk -v v="$1" -v n="$H" 'BEGIN { printf "%d", (v + 1) / 2 * n }'; }
# click <x> <y>: the pointer to that place (screen units) and a click there. The program takes the move before
# the click, and one click a frame: clicks made quicker than its frames wait their turn, and none is lost. What a
# click leads to is then waited for; a click that depends on the screen an earlier one opened waits for that
# screen first.
click() { xdotool mousemove --window "$window" "$(px "$1")" "$(py "$2")" click 1; }
# key <key>...: taps (xdotool's instant press and release); the program sees each one.
key() { xdotool key "$@"; }
# hold_key <key>: the key held down over a few of the program's frames (counted through the DiDiv probe where the
# script has one, else for 0.4 s), as a driver presses a gear key: a tap of one frame's length left the car stalled
# when the throttle came at once.
hold_key() {
    xdotool keydown "$@"
    if [ -n "${didiv:-}" ] && [ -s "${didiv:-}" ]; then frames_pass 3 || true; else sleep 0.4; fi
    xdotool keyup "$@"
}

# region_hash <x> <y> <w> <h>: a fingerprint of the pixels of a rectangle of the window (pixels).
region_hash() { import -window root -crop "$3x$4+$1+$2" -depth 8 rgb:- 2> /dev/null | md5sum | cut -c1-32; }
# region_changed <hash> <x> <y> <w> <h>: the rectangle no longer shows what gave that fingerprint.
region_changed() {
    local now
    now=$(region_hash "$2" "$3" "$4" "$5")
    [ -n "$now" ] && [ "$now" != "$1" ]
}
# box <x0> <y0> <x1> <y1>: a rectangle in screen units as the pixels region_hash takes (x y width height).
box() { echo "$(px "$1") $(py "$2") $(($(px "$3") - $(px "$1"))) $(($(py "$4") - $(py "$2")))"; }
# click_changing <x> <y> <x0> <y0> <x1> <y1>: a click at x y, then the rectangle (screen units) shows something
# else; false when it did not within a minute.
click_changing() {
    local area before
    area=$(box "$3" "$4" "$5" "$6")
    before=$(region_hash $area)
    click "$1" "$2"
    wait_for 60 region_changed "$before" $area
}
# still_picture: the window shows the same picture at two looks a moment apart (a screen that has done changing;
# never met where something moves).
still_picture() {
    local a b
    a=$(region_hash 0 0 "$W" "$H")
    sleep 0.5
    b=$(region_hash 0 0 "$W" "$H")
    [ "$a" = "$b" ]
}
# settle_then_shot <name>: a screenshot once the picture has stopped changing, or after 20 s of change (for the
# record only: what a step asserts is waited for by its own condition).
settle_then_shot() {
    wait_for 20 still_picture
    shot "$1"
}

# The menus' corner buttons at any window size: "back" (orange, bottom left) and "GO"/"OK" (green, bottom right).
# The entry screen shows only the first, the setup screen both; a script may define its own screens' tests.
back_shown() { rgb_test orange $((W * 12 / 800)) $((H * 575 / 600)); }
go_shown() { rgb_test green $((W * 785 / 800)) $((H * 575 / 600)); }
on_entry() { back_shown && ! go_shown; }
on_setup() { back_shown && go_shown; }
# grid_row <n>: the setup screen's start grid has a row n (from 0): its grey box.
grid_row() { rgb_test grey $((W * 515 / 800)) $((H * (200 + $1 * 177 / 10) / 600)); }
# A menu's title at the top left, as the menus over a race show one: a hundred yellow pixels of its large letters
# (a race's own picture there is sky).
menu_title_shown() {
    import -window root -crop "$((H / 4))x$((H * 3 / 40))+0+0" -depth 8 txt:- 2> /dev/null |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
        awk '$1 > 150 && $2 > 150 && $3 < 100 { n++ } END { exit !(n >= 100) }'
}
# The in-game (or replay) menu over a race: "end race" at the bottom left, no GO, and the menu's title. Without the
# title the cockpit view would pass: the driver's sleeve is as orange as the button there.
game_menu() { back_shown && ! go_shown && menu_title_shown; }
# count_pixels <kind> <x0> <y0> <x1> <y1>: how many pixels of a rectangle (screen units) are green or orange text.
count_pixels() {
    import -window root -crop "$(($(px "$4") - $(px "$2")))x$(($(py "$5") - $(py "$3")))+$(px "$2")+$(py "$3")" \
        -depth 8 txt:- 2> /dev/null | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
        awk -v kind="$1" '{ r = $1; g = $2; b = $3 }
            kind == "green" && g > 120 && g > r + 40 && g > b + 40 { n++ }
            kind == "orange" && r > 150 && r > g + 50 && r > b + 80 { n++ }
            END { print n + 0 }'
}
# A question or a text entry of the program: its box over the top middle of the window, with the orange "no" or
# "cancel" on the left and the green "yes" or "OK" on the right (the box lets the picture under it through).
dialog_shown() {
    [ "$(count_pixels orange -0.35 -0.29 -0.15 -0.21)" -ge 10 ] && [ "$(count_pixels green 0.15 -0.29 0.35 -0.21)" -ge 10 ]
}
# On the entry screen the one question is "Exit ...?".
exit_question_shown() { dialog_shown; }
# Past the title (and the replay it may play) to the entry screen. Space skips the title at any time, which then
# closes once its track has loaded (minutes on a busy machine under the sanitizers); on the entry screen Space
# does nothing, so it is pressed again while the title stays. Esc would skip the title too, but an Esc that
# reaches the entry screen asks whether to exit: should one have, Esc there says no.
reach_entry() {
    local deadline=$((SECONDS + 400)) next_press=0
    while [ "$SECONDS" -lt "$deadline" ]; do
        running || return 1
        if exit_question_shown; then
            key Escape
            wait_for 60 eval '! exit_question_shown' || return 1
        elif on_entry; then
            return 0
        elif [ "$SECONDS" -ge "$next_press" ]; then
            key space
            next_press=$((SECONDS + 10))
        fi
        sleep 0.3
    done
    return 1
}

# start_field_race <AI drivers>: from the entry screen, Single player, that many AI drivers added beside the local
# driver on the setup screen ("add AI driver" once a frame), GO; returns once DiDiv has heard the whole field.
start_field_race() {
    local races
    click 0.625 -0.0625
    wait_for 60 on_setup || fail "the game setup screen did not appear"
    for _ in $(seq "$1"); do
        click 0.4 -0.51
        frames_pass 2 || fail "the program stopped answering"
    done
    shot "grid"
    races=$(races_heard)
    click 0.875 0.925
    wait_for 60 eval '[ "$(races_heard)" -gt "$races" ] && ! go_shown' || fail "GO did not start the race"
    wait_for 30 field_heard "$1" || fail "DiDiv heard $(players_of_kind 2 | wc -l) AI drivers and not $1"
}
field_heard() { [ "$(players_of_kind 2 | wc -l)" -eq "$1" ] && [ "$(players_of_kind 0 | wc -l)" -eq 1 ]; }

# ask_view <car> <type>: that view of the car (0 chase, 1 overhead, 3 cockpit), asked for over DiDiv as an external
# program would, until the program says it has taken it. A program that draws a frame a second on a busy machine
# may take long to answer: the request is sent again.
viewing() { awk -v want="$2 $1" '$1 == "view" { v = $2 " " $3 } END { exit v != want }' "$didiv"; }
ask_view() {
    for _ in 1 2 3 4 5 6; do
        echo "!view $1 $2" >> "$commands"
        wait_for 40 viewing "$1" "$2" && return 0
    done
    return 1
}

# key_until <key> <test>...: the key, pressed again while the screen it leads to has not come although the program
# has run frames since (seen once: Esc on a setup screen just back from a race did nothing); true once the test
# holds. Needs the DiDiv probe.
key_until() {
    local k=$1 try
    shift
    for try in 1 2 3; do
        "$@" && return 0
        key "$k"
        frames_pass 3 || return 1
        wait_for 120 "$@" && return 0
    done
    return 1
}

# ai_under_way: an AI car has passed 8 m/s in the race the probe heard start last (in the race's own time: a slow
# machine's game time runs behind the clock). Only car lines after the latest "race" line count: the last ones of
# a race left at speed come after a new race has started.
ai_under_way() {
    local ids
    ids=" $(players_of_kind 2 | tr '\n' ' ')"
    awk -v ids="$ids" '$1 == "race" { f = 0 } $1 == "car" && index(ids, " " $3 " ") && $4 > 8 { f = 1 }
        END { exit !f }' "$didiv"
}

# leave_race_and_exit: out of a running race the way a player goes: Esc, the in-game menu's "end race", Esc from
# the setup screen, and "exit" through the credits; fails unless the program ends with 0.
leave_race_and_exit() {
    key_until Escape game_menu || fail "Esc opened no in-game menu"
    click -0.825 0.925
    wait_for 300 on_setup || fail "\"end race\" did not lead back to the setup screen"
    key_until Escape on_entry || fail "Esc did not lead back to the entry screen"
    exit_through_credits
    [ "$rc" = 0 ] || fail "the program ended with $rc"
}

# Ends the program the way a player does from the entry screen: "exit" (bottom left) leads to the credits, a key
# there ends it; sets rc to its exit code. Space does nothing on the entry screen, so it is pressed again until the
# credits have taken it.
exit_through_credits() {
    click -0.875 0.925
    wait_for 120 eval '! back_shown' || fail "\"exit\" did not leave the entry screen"
    declare -F before_credits_key > /dev/null && before_credits_key
    local deadline=$((SECONDS + 240))
    while running && [ "$SECONDS" -lt "$deadline" ]; do
        # The entry screen back (the click came while it was still loading its track): "exit" once more.
        if on_entry; then
            click -0.875 0.925
            wait_for 60 eval '! back_shown'
        fi
        key space
        wait_until 10 eval '! running'
    done
    running && fail "the program did not end after the credits"
    wait "$program_pid"
    rc=$?
    program_pid=""
}

# check_frame_log <file> <seconds the run took> <least seconds of game>: the frame log of /framelog is whole and
# sane: a line for each second, numbered from 1, at least that many in the game; in each line and total the
# percentiles in order and the rate no higher than a mean frame at the longest allows; a second's rate no higher
# than its frame count (its frames take a second or more, the last one excepted); the totals count every frame of
# the lines; no more seconds than the run took. Prints what is wrong.
check_frame_log() {
    [ -s "$1" ] || { echo "no frame log at $1"; return 1; }
    awk -v elapsed="$2" -v least="$3" '
        function sane(line, fps, p50, p90, p99, max) {
            if (!(p50 <= p90 && p90 <= p99 && p99 <= max && p50 > 0)) { print "percentiles out of order: " line; bad = 1 }
            # The rate is written to 0.1: a second of one frame over 20 s (a busy machine) reads 0.0.
            if (!(fps >= 0 && (fps + 0.05) * (max + 0.005) >= 999)) { print "a rate the frame times cannot give: " line; bad = 1 }
        }
        $1 == "second" { n++
            if ($2 != n) { print "second " $2 " where " n " was due"; bad = 1 }
            sane($0, $8, $10, $12, $14, $16)
            if (prev != "" && prevFps > prevFrames + 0.05) { print "more fps than frames: " prev; bad = 1 }
            prev = $0; prevFrames = $6; prevFps = $8; frames += $6; if ($4 == "game") game++ }
        $1 == "total" { sane($0, $6, $8, $10, $12, $14) }
        $1 == "total" && $2 == "all" { total = $4 }
        $1 == "total" && $2 == "game" { gameTotal = $4 }
        END {
            if (game < least) { print game + 0 " seconds of game logged"; bad = 1 }
            if (total != frames) { print "total all counts " total " frames, the seconds " frames; bad = 1 }
            if (gameTotal < game || gameTotal > frames) { print "total game counts " gameTotal " frames"; bad = 1 }
            if (n > elapsed + 1) { print n " seconds logged in a run of " elapsed " s"; bad = 1 }
            exit bad }' "$1"
}

# e2e_find_nginx: sets nginx to the nginx program; skips the test when nginx is not installed.
e2e_find_nginx() {
    local candidate
    nginx=""
    for candidate in /usr/sbin/nginx /usr/bin/nginx; do [ -x "$candidate" ] && nginx="$candidate" && break; done
    [ -n "$nginx" ] || { echo "SKIP: nginx is not installed (scripts/setup-deps.sh installs nginx-light)"; exit 77; }
}
e2e_listening() { ss -Htln "( sport = :$1 )" 2> /dev/null | grep -q .; }
# e2e_start_nginx <folder> <port>: nginx ($nginx, see e2e_find_nginx) serving the folder on 127.0.0.1:<port>, with
# its configuration and logs in $out/nginx; sets nginx_pid (the script stops it) and fails when it does not listen.
e2e_start_nginx() {
    local n="$out/nginx"
    mkdir -p "$n/tmp"
    cat > "$n/nginx.conf" << CONF
daemon off;
master_process off;
worker_processes 1;
pid $n/nginx.pid;
error_log $n/error.log;
events { worker_connections 32; }
http {
  access_log $n/access.log;
  client_body_temp_path $n/tmp; proxy_temp_path $n/tmp; fastcgi_temp_path $n/tmp;
  uwsgi_temp_path $n/tmp; scgi_temp_path $n/tmp;
  default_type application/octet-stream; keepalive_timeout 0;
  server { listen 127.0.0.1:$2; root $1; }
}
CONF
    "$nginx" -p "$n/" -c "$n/nginx.conf" -e stderr 2> "$n/stderr.log" &
    nginx_pid=$!
    wait_until 120 e2e_listening "$2" || fail "nginx did not start: $(cat "$n/stderr.log")"
}
