# What the end-to-end scripts share: a run folder with its own copy of the game data, a virtual X server, the
# program's window, its pixels, clicks and keys, waiting, and failing with the log. Sourced by each script after
# it has set program, game and out.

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

# e2e_start_xvfb <width>x<height>: a virtual X server, which becomes DISPLAY. Each script picks its own display
# number from its process id: servers started at the same moment with -displayfd can race for one number, and
# the loser's clients then fail to open the display.
e2e_start_xvfb() {
    local attempt n
    for attempt in 0 1 2 3 4 5 6 7; do
        n=$((100 + ($$ * 7 + attempt * 131) % 800))
        [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 "$1"x24 -nolisten tcp 2> "$work/xvfb.err" &
        xvfb_pid=$!
        for _ in $(seq 100); do
            kill -0 "$xvfb_pid" 2> /dev/null || break
            DISPLAY=":$n" xdotool getdisplaygeometry > /dev/null 2>&1 && { export DISPLAY=":$n"; return 0; }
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
    for _ in $(seq 100); do grep -q "listening on" "$out/master.log" && break; sleep 0.1; done
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out/master.log" | head -n1)
    [ -n "$port" ] || fail "the master server did not start"
}

# e2e_run_program [NAME=value...] <program> [argument...]: starts the program in the run folder with its output in
# $work/output. A display that has just started now and then refuses a program's first connection ("x11 not
# available", or the program ends silently before its graphics start) while other servers start beside it: the
# program is then started again on a fresh log.
e2e_run_program() {
    local attempt
    for attempt in 1 2 3; do
        (cd "$work" && exec env SDL_VIDEODRIVER=x11 LIBGL_ALWAYS_SOFTWARE=1 ASAN_OPTIONS=detect_leaks=0 "$@") \
            > "$work/output" 2>&1 &
        program_pid=$!
        for _ in $(seq 100); do
            grep -q "number of adapters" "$work/deb.log" 2> /dev/null && return 0
            running || break
            sleep 0.1
        done
        running && return 0
        # Refused with the message, or gone without a word before its graphics started.
        grep -q "x11 not available" "$work/output" 2> /dev/null || [ ! -s "$work/output" ] || return 0
        echo "the display refused the program (attempt $attempt); starting it again"
        rm -f "$work/deb.log"
        sleep 1
    done
}

shot_count=0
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

# plate_text <png> <x> <y> <w> <h>: the number plate on the red body of the car in the middle of that patch of a
# PNG: the box of the rows where a light, grey run is framed by the body on both sides, and the pixels inside it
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
        function red(x, y) { return r[x, y] >= 2 * g[x, y] + 10 && r[x, y] >= 2 * b[x, y] + 10 }
        END {
            x0 = W; x1 = -1; y0 = H; y1 = -1; white = 0; n = 0
            for (y = 0; y < H; y++) {
                x = 0
                while (x < W) {
                    if (!light(x, y)) { x++; continue }
                    s = x; while (x < W && light(x, y)) x++
                    # The viewed car stands in the middle of the patch: runs off the middle (kerbs) do not count.
                    if (x - s >= 24 && x - s <= 200 && s >= 3 && x + 2 < W && s + x > 0.7 * W && s + x < 1.3 * W &&
                        (red(s - 2, y) || red(s - 3, y)) && (red(x + 1, y) || red(x + 2, y))) {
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

# The program's window once it shows, focused.
find_window() {
    window=""
    for _ in $(seq 50); do
        window=$(xdotool search --onlyvisible --name 'Korvane' 2> /dev/null | head -n1)
        [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || fail "no program window"
    xdotool windowfocus --sync "$window" 2> /dev/null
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
# A key held long enough for a frame of a slow build to see it.
hold_key() {
    xdotool keydown "$1"
    sleep 0.6
    xdotool keyup "$1"
    sleep 0.3
}

# The menus' corner buttons at any window size: "back" (orange, bottom left) and "GO"/"OK" (green, bottom right).
# The entry screen shows only the first, the setup screen both; a script may define its own screens' tests.
back_shown() { rgb_test orange $((W * 12 / 800)) $((H * 575 / 600)); }
go_shown() { rgb_test green $((W * 785 / 800)) $((H * 575 / 600)); }
on_entry() { back_shown && ! go_shown; }
on_setup() { back_shown && go_shown; }
# Esc past the title until the entry screen shows (there a second Esc only asks whether to exit, and the next says
# no); a loaded machine takes longer to get there.
reach_entry() {
    for _ in $(seq 30); do
        wait_for 3 on_entry && return 0
        key Escape
    done
    on_entry
}

# Ends the program the way a player does from the entry screen: "exit" (bottom left) leads to the credits, a key
# there ends it; sets rc to its exit code.
exit_through_credits() {
    click -0.875 0.925
    wait_for 20 eval '! back_shown' || fail "\"exit\" did not leave the entry screen"
    sleep 1
    declare -F before_credits_key > /dev/null && before_credits_key
    key space
    for _ in $(seq 150); do running || break; sleep 0.2; done
    running && fail "the program did not end after the credits"
    wait "$program_pid"
    rc=$?
    program_pid=""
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
