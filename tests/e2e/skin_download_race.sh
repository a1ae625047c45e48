#!/usr/bin/env bash
# Skins between real players: korvane-master and a dedicated host registered with it (no graphics, in tmux), and
# two graphical guests in one virtual X server, each with its master account, that join the host from their main
# menus by its address. Anna drives her car in a skin of her own that Bert does not have; nginx on 127.0.0.1 serves
# it as the skin server behind a relay that drops the first transfer part of the way. Each guest is steered by a
# DiDiv probe that types its commands (/mp, /colour, /join, /ready) and reports what the guest tells.
# What is asserted: when the race starts and Bert's program builds Anna's car, it fetches her skin (the
# dropped transfer resumed with a Range request for the rest), keeps it where skins are read and tells "Downloaded
# Skin"; Bert's view of Anna's standing car then shows her skin's colour, his view of his own car does not. The
# race is not driven. Screenshots go to <out>/shots.
# Usage: skin_download_race.sh <korvane program> <game folder> <out folder> <korvane-master program> <DiDiv probe>
set -uo pipefail
program="$1" game="$2" out="$3" master="$4" probe="$5"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import convert tmux python3 ss
e2e_find_nginx
[ -x "$master" ] || { echo "FAIL: no master server at $master"; exit 1; }
[ -x "$probe" ] || { echo "FAIL: no DiDiv probe at $probe"; exit 1; }

# Small windows side by side: Bert's at the top left (the screenshots), Anna's to its right.
W=480 H=270
e2e_prepare
bert="$work" anna="$out/anna" host="$out/host"
mkdir -p "$anna" "$host"
cp -r "$game/data" "$anna/"
cp -r "$game/data" "$host/"
session="korvane_skins_e2e_$$"
master_pid="" nginx_pid="" relay_pid="" anna_pid="" anna_probe_pid="" guest_probe_pid=""
finish_all() {
    tmux kill-session -t "$session" > /dev/null 2>&1
    local pid
    for pid in "$guest_probe_pid" "$anna_probe_pid" "$anna_pid" "$relay_pid" "$nginx_pid" "$master_pid"; do
        [ -n "$pid" ] && kill "$pid" 2> /dev/null
    done
    e2e_finish
}
trap finish_all EXIT
fail_more() {
    echo "--- host log"; tail -15 "$host/deb.log" 2> /dev/null
    echo "--- relay"; cat "$out/relay.log" 2> /dev/null
    echo "--- nginx"; tail -5 "$out/nginx/access.log" 2> /dev/null
    echo "--- Bert's DiDiv (without car lines)"; grep -v '^car ' "$bert/didiv.txt" 2> /dev/null | tail -20
    echo "--- Anna's DiDiv (without car lines)"; grep -v '^car ' "$anna/didiv.txt" 2> /dev/null | tail -10
    echo "--- Anna's log"; tail -10 "$anna/deb.log" 2> /dev/null
}

e2e_start_master HostOne Anna Bert
e2e_ports 11 5
game_port=$e2e_port anna_didiv=$((e2e_port + 1)) bert_didiv=$((e2e_port + 2)) skin_port=$((e2e_port + 3))
relay_port=$((e2e_port + 4))

# Anna's skin: a noisy magenta picture big enough to be cut part of the way, in her skins folder and on the skin
# server under the path the server's skins have (car code, size folder, upper-case name).
car=ORB skin=E2ESKIN
mkdir -p "$anna/data/skins" "$anna/data/colours" "$out/www/$car/512"
convert -size 256x256 xc:'#E020E0' -attenuate 0.5 +noise Gaussian -quality 95 "$anna/data/skins/${car}_$skin.jpg" ||
    fail "convert could not make the skin"
cp "$anna/data/skins/${car}_$skin.jpg" "$out/www/$car/512/${car}_$skin.JPG"
skin_bytes=$(stat -c %s "$out/www/$car/512/${car}_$skin.JPG")
[ "$skin_bytes" -gt 20000 ] || fail "the skin is too small to be cut ($skin_bytes bytes)"
[ ! -e "$bert/data/skins/${car}_$skin.jpg" ] || fail "Bert already has the skin"
# Her colours "E2E" name that skin: a colours file (ID, version 251, the 16-byte name, eight colours).
{ printf 'QZTCFG\000\373%s' "$skin"; head -c $((16 - ${#skin})) /dev/zero; head -c 32 /dev/zero | tr '\0' 'P'; } \
    > "$anna/data/colours/${car}_E2E.col"

# nginx serves the skins; the relay in front of it drops the first transfer after 12000 bytes of the body.
e2e_start_nginx "$out/www" "$skin_port"
python3 "$(dirname "$0")/cutting_proxy.py" "$relay_port" "$skin_port" 12000 "$out/relay.log" 2> "$out/relay.err" &
relay_pid=$!
wait_until 120 e2e_listening "$relay_port" || fail "the relay did not start: $(cat "$out/relay.err")"

# The host registers with the master, which checks the guests' accounts when they join.
settings() {
    printf 'Welcome B5 0\nMaster Host 127.0.0.1\nMaster Port %s\nMaster User %s\nPly Name %s\nMap Name Harrowvale\n' \
        "$port" "$1" "$2"
}
settings HostOne Hoster > "$host/cfg.txt"
host_options="/host=Skin Host/dedicated=nogfx/usemaster=yes/gamepass=pass-HostOne/ip=127.0.0.1/port=$game_port"
tmux new-session -d -s "$session" -x 160 -y 50 \
    "cd '$host' && ASAN_OPTIONS=detect_leaks=0 '$program' '$host_options/log=deb.log'; sleep 600" ||
    fail "tmux could not start the host"
wait_until 300 grep -q "host Skin Host registered by HostOne" "$out/master.log" || fail "the host did not register"
host_logged() { grep -q -- "$1" "$host/deb.log" 2> /dev/null; }

# A guest: its settings and its program (its DiDiv port open, its account's password given).
start_guest() {  # <folder> <user> <window left> <DiDiv port> [setting line...]: sets guest_pid
    local folder=$1 user=$2 left=$3 didiv=$4 saved_work=$work saved_pid=$program_pid
    shift 4
    # "Window " holds the left, top, right and bottom edges.
    { settings "$user" "$user"; printf 'Start Windowed 1\nWindow %d 0 %d %d\nSkin Server 127.0.0.1:%s\n' \
        "$left" $((left + W)) "$H" "$relay_port"; printf '%s\n' "$@"; } > "$folder/cfg.txt"
    : > "$folder/commands.txt"
    work=$folder
    e2e_run_program SDL_AUDIODRIVER=dummy "$program" "/didiv=$didiv/gamepass=pass-$user/log=deb.log"
    guest_pid=$program_pid
    work=$saved_work program_pid=$saved_pid
}
# A guest's probe, connected once the guest has started and loaded the track it shows: on a busy machine a frame
# of that load can outlast the 70 s in which a DiDiv program must be heard, and the probe would be dropped.
start_probe() {  # <folder> <DiDiv port> <name>: sets guest_probe_pid
    wait_until 300 grep -q "end of initialisation" "$1/deb.log" || fail "$3's program did not finish starting"
    wait_until 300 grep -q "Track loaded" "$1/deb.log" || fail "$3's program did not load its track"
    "$probe" "$2" "$1/didiv.txt" "$1/commands.txt" 1800 > "$1/probe.out" 2>&1 &
    guest_probe_pid=$!
    wait_until 60 guest_heard "$1" connected || fail "$3's probe could not connect"
}
guest_heard() { grep -q -- "$2" "$1/didiv.txt" 2> /dev/null; }
says() { echo "$2" >> "$1/commands.txt"; }
# A guest joins the host from its main menu, with the host's track loaded already (loading it during the join can
# take longer than the host waits on a busy machine); "/mp" is asked again until the menu has taken it.
joins_host() {  # <folder> <name>
    local deadline=$((SECONDS + 400))
    wait_until 300 grep -q "Track loaded" "$1/deb.log" || return 1
    while [ "$SECONDS" -lt "$deadline" ]; do
        says "$1" "/mp 127.0.0.1 $game_port"
        wait_until 30 host_logged "connected ($2)" && return 0
    done
    return 1
}
# A guest's driver goes into the race ("/join" once its program is at the race setup, so it is asked again until
# the guest's list of players names the driver, with the skin wanted).
joins_race() {  # <folder> <name> <skin>
    local attempt
    for attempt in $(seq 12); do
        says "$1" "/join"
        says "$1" "!tiny 14"
        wait_until 20 guest_heard "$1" "^player [0-9]* 0 $2 $3\$" && return 0
    done
    return 1
}
# Both guests say they are ready until Bert's program tells a race start: "/ready" does nothing while a guest's car
# is still being loaded, and saying it again changes nothing.
races_heard() { grep -c '^race ' "$bert/didiv.txt" 2> /dev/null; }
ready_until_race() {
    local before attempt
    before=$(races_heard)
    for attempt in $(seq 10); do
        says "$bert" "/ready"
        says "$anna" "/ready"
        wait_for 30 eval '[ "$(races_heard)" -gt "$before" ]' && return 0
    done
    return 1
}

e2e_start_xvfb 1024x640  # the program needs a display of at least 640 x 480
start_time=$SECONDS
start_guest "$bert" Bert 0 "$bert_didiv"
program_pid=$guest_pid
start_probe "$bert" "$bert_didiv" Bert
probe_pid=$guest_probe_pid
joins_host "$bert" Bert || fail "the host did not admit Bert"
joins_race "$bert" Bert DEFAULT || fail "Bert's driver did not come into the race"
start_guest "$anna" Anna $((W + 60)) "$anna_didiv" "Local Skins DDS 0"
anna_pid=$guest_pid
start_probe "$anna" "$anna_didiv" Anna
anna_probe_pid=$guest_probe_pid
joins_host "$anna" Anna || fail "the host did not admit Anna"
says "$anna" "/colour E2E"
joins_race "$anna" Anna "$skin" || fail "Anna's driver did not come into the race in her skin"

# Both are ready; the race starts, and Bert's program builds Anna's car: it asks the skin server for her skin, the
# first transfer is dropped, the second asks for the rest, and the skin arrives whole.
ready_until_race || fail "the race did not start on Bert's program"
skin_path="/$car/512/${car}_$skin.JPG"
wait_for 300 guest_heard "$bert" "msg Downloaded Skin : ${car}_$skin" || fail "Bert's program did not download Anna's skin"
request() { grep " GET $skin_path " "$out/relay.log" | sed -n "$1p"; }
first=$(request 1) second=$(request 2)
echo "the skin server's requests: [$first] [$second]"
case "$first" in *"| - | cut") ;; *) fail "the first request for the skin was not the one cut: $first" ;; esac
case "$second" in *"| bytes=12000-") ;; *) fail "the dropped transfer was not resumed from byte 12000: $second" ;; esac
[ "$(grep -c " GET $skin_path " "$out/relay.log")" = 2 ] || fail "the skin was asked for more than twice"
# Where downloaded skins are read: the skin, and nothing else.
wait_for 120 test -f "$bert/data/skins_x/${car}_$skin.dds" || fail "the skin was not kept in data/skins_x"
[ "$(ls "$bert/data/skins_x")" = "${car}_$skin.dds" ] || fail "data/skins_x holds: $(ls "$bert/data/skins_x")"

# Bert looks at Anna's car on the grid from behind, then at his own.
id_of() { awk -v n="$1" '$1 == "player" && $4 == n { print $2 }' "$bert/didiv.txt" | tail -n1; }
anna_id=$(id_of Anna) bert_id=$(id_of Bert)
[ -n "$anna_id" ] && [ -n "$bert_id" ] || fail "Bert's probe did not hear both players (Anna $anna_id, Bert $bert_id)"
# The share of the picture's lower middle (where the viewed car stands) in the skin's magenta however dark the
# light makes it (red and blue both well above green), in thousandths.
magenta() {
    convert "$1" -crop "$((W / 2))x$((H / 2))+$((W / 4))+$((H / 2))" +repage -depth 8 txt:- 2> /dev/null |
        sed -n 's/^[0-9]*,[0-9]*: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
        awk '{ n++ } $1 > 2 * $2 + 10 && $3 > 2 * $2 + 10 { m++ } END { printf "%d", n ? 1000 * m / n : 0 }'
}
# Bert's program loads a skin that arrived only while his own car stands still (not held by the start lights) for
# 8 s, one skin at a time: the picture is looked at once a second until it shows what is waited for.
share=0
view_shows() {  # <seconds> <test on the share>
    local deadline=$((SECONDS + $1))
    while [ "$SECONDS" -lt "$deadline" ]; do
        import -window root -crop "${W}x${H}+0+0" "$out/view.png" 2> /dev/null
        share=$(magenta "$out/view.png")
        eval "[ $share $2 ]" && return 0
        running || return 1
        sleep 1
    done
    return 1
}
says "$bert" "!view $anna_id 0"
wait_for 120 guest_heard "$bert" "^view 0 $anna_id\$" || fail "Bert's view did not go to Anna's car"
view_shows 300 "-ge 40" || fail "Bert's view of Anna's car does not show her skin ($share/1000)"
shot "anna_car"
anna_share=$share
says "$bert" "!view $bert_id 0"
wait_for 120 guest_heard "$bert" "^view 0 $bert_id\$" || fail "Bert's view did not go to his own car"
view_shows 120 "-lt $((anna_share / 4))" || fail "Bert's own car shows the skin's colour ($share/1000)"
shot "bert_car"
echo "the skin's colour in the view: Anna's car $anna_share/1000, Bert's own $share/1000"

running || fail "Bert's program ended"
kill -0 "$anna_pid" 2> /dev/null || fail "Anna's program ended"
if grep -E -n 'AddressSanitizer|runtime error' "$bert/output" "$anna/output"; then fail "the sanitizer reported"; fi
echo "the run took $((SECONDS - start_time)) s from the first guest's start; screenshots in $shots"
echo "PASS"
