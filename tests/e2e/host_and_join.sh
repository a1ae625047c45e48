# Two real programs race over 127.0.0.1: a dedicated host without graphics in tmux, and a guest with graphics in a
# virtual X server that a player drives with clicks and keys: the main menu's Multiplayer, "Join specific host" by
# address and port, the setup screen with its connections panel, two AI drivers of the guest and the guest's own
# driver on the host's grid, "ready", a two-lap race. The guest's player drives off with the mouse and stops at the
# side of the start straight, and once the host has seen his car go he joins the spectators with Shift+S, as a
# player who is done mid-race does; his two AI drivers race the two laps. Then the guest's "leave" back to the
# multiplayer screen, and the multiplayer replays both recorded, each played back by the guest program alone. DiDiv
# probes on both programs tell what each one saw. What is asserted is what a player sees: the host's console lists
# the guest, both programs start and end the same race, the guest's car moves and the host sees it move, both hear
# the guest's driver join the spectators, the guest's cars finish with the same laps and times on both sides, and
# the replays play with moving cars. The AI drive the laps because a scripted hand on the mouse
# cannot hold a car at the few frames a second a busy machine leaves the sanitizer build: the run is about hosting
# and joining, not steering. Screenshots of each step go to <out>/shots.
# Usage: host_and_join.sh <korvane program> <game folder> <out folder> <DiDiv probe program>
set -uo pipefail
program="$1" game="$2" out="$3" probe="$4"

source "$(dirname "$0")/e2e_lib.sh"
command -v tmux > /dev/null 2>&1 || { echo "SKIP: tmux is not installed"; exit 77; }
e2e_require xdotool import convert
[ -x "$probe" ] || { echo "FAIL: no DiDiv probe at $probe"; exit 1; }

W=1024 H=576
e2e_prepare
host="$out/host"
mkdir -p "$host"
cp -r "$game/data" "$host/"
e2e_ports 2 4
base=$e2e_port
game_port=$base host_didiv_port=$((base + 1)) guest_didiv_port=$((base + 2))
# Both record every multiplayer race and keep it when the session ends.
printf 'Welcome B5 0\nStart Windowed 1\nPly Name Hoster\nMap Name Harrowvale\nGame IP 127.0.0.1\nGame Name E2E host\nGame Port %d\nMPR Auto Save 2\nConn To Master 0\n' \
    "$game_port" > "$host/cfg.txt"
# The guest's mouse steers linearly: a pointer a little off the middle turns the car a little.
printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Guesty\nMap Name Harrowvale\nGame Port %d\nMPR Auto Save 2\nMouse Non Linear 0\n' \
    "$W" "$H" $((base + 3)) > "$work/cfg.txt"

session="korvane_mpe2e_$$"
host_probe_pid=""
finish_more() {
    tmux kill-session -t "$session" > /dev/null 2>&1
    [ -n "$host_probe_pid" ] && kill "$host_probe_pid" 2> /dev/null
}
trap 'finish_more; e2e_finish' EXIT
didiv="$work/didiv.txt" commands="$work/didiv_commands.txt"
host_didiv="$host/didiv.txt" host_commands="$host/didiv_commands.txt"
: > "$commands"
: > "$host_commands"
console() { tmux capture-pane -p -t "$session" 2> /dev/null; }
fail_more() {
    echo "--- host console"; console
    echo "--- host log"; tail -20 "$host/deb.log" 2> /dev/null
    echo "--- guest DiDiv (without car lines)"; grep -v '^car ' "$didiv" 2> /dev/null | tail -30
    echo "--- host DiDiv (without car lines)"; grep -v '^car ' "$host_didiv" 2> /dev/null | tail -30
    if [ -n "${own:-}" ]; then
        echo "--- the guest's car as each probe heard it (ms, speed; every 20th line)"
        awk -v id="$own" '$1 == "car" && $3 == id && NR % 20 == 0 { printf "%s %s; ", $2, $4 }' "$didiv" 2> /dev/null; echo
        awk -v id="$own" '$1 == "car" && $3 == id && NR % 20 == 0 { printf "%s %s; ", $2, $4 }' "$host_didiv" 2> /dev/null; echo
    fi
}

# The host: its console in a tmux window; a line typed there is a host command.
tmux new-session -d -s "$session" -x 160 -y 50 \
    "cd '$host' && ASAN_OPTIONS=detect_leaks=0 '$program' /host=E2E/didiv=$host_didiv_port/dedicated=nogfx; sleep 600" ||
    { echo "FAIL: tmux could not start the host"; exit 1; }
# host_says <command>: a line typed at the host's console, taken once the host has run two frames since.
host_says() {
    tmux send-keys -t "$session" "$1" Enter
    frames_pass 2 "$host_commands" "$host_didiv" || fail "the host ran no frames after \"$1\""
}
console_lists() { console | awk -v n="$1" '{ for (i = 1; i <= NF; i++) if ($i == n) f = 1 } END { exit !f }'; }
host_logged() { grep -q -- "$1" "$host/deb.log" 2> /dev/null; }

e2e_start_xvfb 1280x720
start_time=$SECONDS
e2e_run_program SDL_AUDIODRIVER=dummy "$program" "/didiv=$guest_didiv_port"
"$probe" "$guest_didiv_port" "$didiv" "$commands" 3600 > "$work/probe.out" 2>&1 &
probe_pid=$!
wait_for 300 logged "end of initialisation" || fail "the guest did not finish starting"
wait_until 600 host_logged "Track loaded" || fail "the host loaded no track"
host_logged "Track loaded : Harrowvale" || fail "the host did not load its track"
"$probe" "$host_didiv_port" "$host_didiv" "$host_commands" 3600 > "$host/probe.out" 2>&1 &
host_probe_pid=$!
find_window
wait_for 60 heard connected "$didiv" || fail "the DiDiv probe could not connect to the guest"
wait_for 60 heard connected "$host_didiv" || fail "the DiDiv probe could not connect to the host"
console_lists Hoster || fail "the host's console does not list the host itself"

# "finish <id> <laps> <ms>" of each of the given players, as a program's probe heard them.
finishes() {
    local file=$1 id
    shift
    for id in "$@"; do awk -v id="$id" '$1 == "finish" && $2 == id { print $2, $3, $4 }' "$file" | tail -n1; done
}
ai_finishes() { finishes "$1" $(players_of_kind 2); }
every_ai_finished() { [ "$(ai_finishes "$didiv" | awk '$2 == 2' | wc -l)" -eq 2 ]; }

logo_shown() { ! rgb_test dark $((W / 2)) $((H / 2)); }
wait_for 400 logo_shown || fail "the title showed nothing"
reach_entry || fail "the entry screen did not appear"
shot "entry"

# Multiplayer (the second menu row), then "Join specific host".
entry_shot=$(last_shot entry)
differs() {  # two shots differ in a patch: x y w h in pixels
    awk -v a="$(patch_mean "$1" "$3" "$4" "$5" "$6")" -v b="$(patch_mean "$2" "$3" "$4" "$5" "$6")" 'BEGIN {
        split(a, p); split(b, q); d = 0
        for (i = 1; i <= 3; i++) { e = p[i] - q[i]; if (e < 0) e = -e; d += e }
        exit !(d > 20) }'
}
# The entry screen's logo stands where the multiplayer screen has its rows on black.
multiplayer_shown() {
    shot "multiplayer"
    differs "$entry_shot" "$(last_shot multiplayer)" $((W * 3 / 10)) $((H / 10)) $((W * 2 / 5)) $((H / 6))
}
click 0.625 -0.1875
wait_for 60 multiplayer_shown || fail "\"Multiplayer\" did not open the multiplayer screen"
back_shown || fail "the multiplayer screen has no back button"
go_shown && fail "the multiplayer screen shows an OK button"
click 0 -0.056  # "Join specific host", below the account rows
wait_for 60 go_shown || fail "\"Join specific host\" did not open the join screen (no OK button)"
# The join form: "local network", the host's address (127.0.0.1 already) and the port typed into its field.
click 0.19 -0.72
click 0.36 -0.61
for _ in 1 2 3 4 5 6; do xdotool key BackSpace; done
type_text "$game_port" || fail "the guest ran no frames"
key Return
shot "join_screen"
click 0.875 0.925

# The host's console lists the guest; the guest is on the host's setup screen, its connections panel listing both.
wait_until 120 console_lists Guesty || fail "the host's console does not list the guest"
wait_for 120 eval 'back_shown && ! go_shown' || fail "the guest is not on the setup screen after the join"
shot "connections_panel"

# The host allows three cars per guest, two laps and a stuck car's reset; the guest adds two AI drivers, joins the
# race and is ready.
host_says "/carsguest 3"
host_says "/laps 2"
host_says "/canreset yes"
for row in 0 1; do
    click 0.4 -0.51
    wait_for 60 grid_row "$row" || fail "\"add AI driver\" added no row $row to the grid"
done
click 0.773 -0.51
wait_for 60 go_shown || fail "\"join race\" gave no \"ready\" button"
wait_for 60 grid_row 2 || fail "\"join race\" put the guest's driver on no row of the grid"
shot "grid"
click 0.875 0.925
race_line="Race started : Harrowvale National, 3 cars, 2 laps"
wait_for 120 logged "$race_line" || fail "the guest started no two-lap race of three cars"
wait_until 60 host_logged "$race_line" || fail "the host did not start the same race: $(grep 'Race started' "$host/deb.log")"
wait_for 60 eval '[ "$(players_of_kind 2 | wc -l)" -eq 2 ] && [ "$(players_of_kind 0 | wc -l)" -eq 1 ]' ||
    fail "the guest's DiDiv heard no local driver and two AI drivers"
own=$(players_of_kind 0)

# The lights go out when the AI cars move off: the guest's player drives off down the start straight (first gear,
# the throttle, the pointer in the middle) until his car goes at speed, then brakes towards its right-hand side and
# stands there. The host sees the car through the positions that come over the network: a machine that falls behind
# joins with its clock apart from the host's, and the host drops positions stamped a second old until the two
# settle (minutes on a busy machine), so the guest's player waits until the host has the car away from its place on
# the grid.
wait_for 300 any_ai_moving_since 0 || fail "no AI car moved off the grid"
start_ms=$(probe_ms "$didiv")
drive_off || fail "the guest's car did not move off the grid"
sped_up() { awk -v v="$(top_speed "$own" "$start_ms" "$didiv")" 'BEGIN { exit !(v > 8) }'; }
wait_for 300 sped_up
shot "race"
xdotool mousemove --window "$window" $((W * 5 / 8)) $((H / 2)) mouseup 1 mousedown 3
speed=$(top_speed "$own" "$start_ms" "$didiv")
echo "the guest's car reached $speed m/s under the throttle"
sped_up || fail "the guest's car did not speed up under the throttle ($speed m/s)"
# The car's place as a probe last heard it, and how far that lies from where the probe first heard it.
place() { awk -v id="$own" '$1 == "car" && $3 == id { x = $7; y = $8 } END { print x + 0, y + 0 }' "$1"; }
moved_from_grid() {
    awk -v id="$own" '$1 == "car" && $3 == id { if (!n++) { x0 = $7; y0 = $8 } x = $7; y = $8 }
        END { printf "%.1f", sqrt((x - x0) ^ 2 + (y - y0) ^ 2) }' "$1"
}
at_rest() { awk -v id="$own" '$1 == "car" && $3 == id { v = $4 } END { exit !(v < 0.5) }' "$didiv"; }
host_has_it_away() { awk -v d="$(moved_from_grid "$host_didiv")" 'BEGIN { exit !(d > 10) }'; }
wait_for 120 at_rest || fail "the guest's car did not stop under the brake"
wait_until 600 host_has_it_away
host_speed=$(top_speed "$own" 0 "$host_didiv")
echo "the guest's car stands at $(place "$didiv"), $(moved_from_grid "$didiv") m from the grid; the host has it at" \
    "$(place "$host_didiv"), $(moved_from_grid "$host_didiv") m from the grid, and saw it at up to $host_speed m/s"
host_has_it_away || fail "the host did not see the guest's car move off the grid"

# The guest's player joins the spectators with Shift+S: both programs say so and take his car out of the race.
key shift+s
xdotool mouseup 3
wait_for 120 heard "Guesty.* joined the spectators" "$didiv" || fail "the guest did not join the spectators"
wait_until 120 heard "Guesty.* joined the spectators" "$host_didiv" || fail "the host did not hear the guest spectate"
shot "spectating"

# The guest's AI drivers race the two laps (a shot of a second lap); each program tells the same laps and times for
# both of them, and neither has a finish of the spectator's car.
ai_on_lap() {
    local id
    for id in $(players_of_kind 2); do
        awk -v id="$id" -v n="$1" '$1 == "lap" && $2 == id && $3 >= n { f = 1 } END { exit !f }' "$didiv" && return 0
    done
    return 1
}
wait_for 600 ai_on_lap 1 && shot "race_second_lap"
wait_for 600 every_ai_finished || fail "not every AI car finished two laps"
shot "results"
guest_finishes=$(ai_finishes "$didiv")
wait_until 120 eval '[ "$(ai_finishes "$host_didiv")" = "$guest_finishes" ]'
host_finishes=$(ai_finishes "$host_didiv")
echo "finishes (id laps ms): guest [$guest_finishes] host [$host_finishes]"
[ "$(echo "$guest_finishes" | awk '$2 == 2' | wc -l)" -eq 2 ] || fail "not every AI car finished two laps on the guest"
[ "$guest_finishes" = "$host_finishes" ] || fail "the host and the guest disagree on the results"
[ -z "$(finishes "$didiv" "$own")$(finishes "$host_didiv" "$own")" ] || fail "the spectator's car has a finish"

# The race ends once every car has finished; should it still run, the host ends it. Both programs log the end with
# the same number of results and keep their replays.
wait_for 60 logged "Race ended : " || host_says "/end"
wait_for 120 logged "Race ended : " || fail "the guest did not end the race"
wait_until 60 host_logged "Race ended : "
guest_end=$(grep -o 'Race ended : .*' "$work/deb.log" | tail -n1)
host_end=$(grep -o 'Race ended : .*' "$host/deb.log" | tail -n1)
echo "guest: $guest_end / host: $host_end"
[ -n "$host_end" ] && [ "$guest_end" = "$host_end" ] || fail "the two programs ended different races"
case "$guest_end" in *", 2 results") ;; *) fail "the race did not end with a result for each of the two AI cars" ;; esac
wait_for 120 logged "Replay saved : data/mpr/" || fail "the guest kept no multiplayer replay"
wait_until 120 host_logged "Replay saved : data/mpr/"
host_logged "Replay saved : data/mpr/" || fail "the host kept no multiplayer replay"
guest_mpr=$(grep -o 'Replay saved : data/mpr/.*\.mpr' "$work/deb.log" | tail -n1 | sed 's|.*data/mpr/||; s|\.mpr$||')
host_mpr=$(grep -o 'Replay saved : data/mpr/.*\.mpr' "$host/deb.log" | tail -n1 | sed 's|.*data/mpr/||; s|\.mpr$||')
shot "after_race"

# The guest leaves through the setup screen's "leave" and its question: the host hears it go, and the guest is
# back on the multiplayer screen (a back button and no "ready").
click -0.93 0.925
wait_for 60 dialog_shown || fail "\"leave\" asked no question"
shot "leave_question"
click 0.25 -0.25
wait_for 60 heard "disconnected (Guesty)" "$host_didiv" || fail "the host did not hear the guest leave"
wait_for 60 eval 'back_shown && ! go_shown && ! dialog_shown' || fail "the guest stayed on the setup screen after leaving"
shot "left_host"

# Each replay plays alone in a fresh guest program (the host's copied beside the guest's own), its cars moving.
# The program takes a plain end signal as the window's close, which asks first: it is killed outright.
kill -KILL "$program_pid" 2> /dev/null
kill "$probe_pid" 2> /dev/null
wait "$program_pid" "$probe_pid" 2> /dev/null
cp "$host/data/mpr/$host_mpr.mpr" "$work/data/mpr/host_$host_mpr.mpr" || fail "no host replay file"
mv "$work/deb.log" "$work/deb_race.log"
mv "$didiv" "$work/didiv_race.txt"
: > "$commands"
e2e_run_program SDL_AUDIODRIVER=dummy "$program" "/didiv=$guest_didiv_port"
"$probe" "$guest_didiv_port" "$didiv" "$commands" 1800 > "$work/probe2.out" 2>&1 &
probe_pid=$!
wait_for 300 logged "end of initialisation" || fail "the guest did not start again"
find_window
wait_for 60 heard connected "$didiv" || fail "the DiDiv probe could not connect to the guest again"
wait_for 400 logo_shown || fail "the title showed nothing"
reach_entry || fail "the entry screen did not appear again"
shot "entry_again"
like_entry() {  # the entry screen's logo is back where it was
    shot "check"
    ! differs "$entry_shot" "$(last_shot check)" $((W * 3 / 10)) $((H / 10)) $((W * 2 / 5)) $((H / 6))
}
for name in "$guest_mpr" "host_$host_mpr"; do
    from=$(probe_ms "$didiv")
    echo "/mpr $name" >> "$commands"
    wait_for 120 eval '! back_shown && ! go_shown' || fail "\"/mpr $name\" played no replay"
    # The cars stand through the start lights, then drive off.
    fastest() {
        best=0
        for id in $(awk '$1 == "car" { print $3 }' "$didiv" | sort -u); do
            s=$(top_speed "$id" "$from" "$didiv")
            awk -v a="$s" -v b="$best" 'BEGIN { exit !(a > b) }' && best=$s
        done
        awk -v v="$best" 'BEGIN { exit !(v > 5) }'
    }
    wait_for 300 fastest
    shot "replay_$name"
    echo "replay $name: fastest car at $best m/s"
    awk -v v="$best" 'BEGIN { exit !(v > 5) }' || fail "the cars of replay $name did not move ($best m/s)"
    key Escape
    wait_for 60 game_menu || fail "Esc opened no replay menu"
    click -0.825 0.925
    wait_for 120 like_entry || fail "\"end race\" in the replay menu did not lead back to the entry screen"
done

running || fail "the guest ended"
if grep -E -n 'AddressSanitizer|runtime error' "$work/output"; then fail "the sanitizer reported"; fi
echo "the run took $((SECONDS - start_time)) s; screenshots in $shots"
echo "PASS"
