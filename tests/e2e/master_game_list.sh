#!/usr/bin/env bash
# The game list and the meeting room with the real programs: korvane-master on loopback with three accounts, a
# dedicated host (no graphics, in a tmux session) that registers, a graphical guest in a virtual X server driven
# by clicks and keys, and a second person in the meeting room (korvane_e2e_meeting, a client of the master).
# What is asserted: the list first hides the host (it has no guests and empty hosts are hidden), shows it once
# "Empty" is lit and the list fetched again, and checks it over UDP (its row appears); in the meeting room the
# guest sees the other person (a name button) and that person receives the guest's typed line, and the guest's
# chat panel shows the other's line; a click on the host's name announces the guest's way to the room and opens
# the join, which the host admits under the guest's account. Screenshots of the list and the room go to <out>/shots.
# Usage: master_game_list.sh <korvane program> <game folder> <out folder> <korvane-master program> <meeting client>
set -uo pipefail
program="$1" game="$2" out="$3" master="$4" meeting="$5"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import convert tmux
[ -x "$master" ] || { echo "FAIL: no master server at $master"; exit 1; }
[ -x "$meeting" ] || { echo "FAIL: no meeting client at $meeting"; exit 1; }

W=1280 H=720
e2e_prepare
hostdir="$out/host"
mkdir -p "$hostdir"
cp -r "$game/data" "$hostdir/"
session="korvane_game_list_e2e_$$"
master_pid="" meeting_pid=""
finish_all() {
    tmux kill-session -t "$session" > /dev/null 2>&1
    [ -n "$meeting_pid" ] && kill "$meeting_pid" 2> /dev/null
    [ -n "$master_pid" ] && kill "$master_pid" 2> /dev/null
    e2e_finish
}
trap finish_all EXIT
fail_more() {
    echo "--- master"; tail -20 "$out/master.log"
    echo "--- meeting client"; cat "$out/meeting.out" 2> /dev/null
    echo "--- host console"; host_console | tail -20
}
# All the host's console has shown, the lines scrolled off its window too.
host_console() { tmux capture-pane -p -S -5000 -t "$session" 2> /dev/null; }
# The mean brightness of a rectangle given in screen units: x0 y0 x1 y1.
area_brightness() {
    local x0 y0 x1 y1
    x0=$(px "$1") y0=$(py "$2") x1=$(px "$3") y1=$(py "$4")
    brightness "$x0" "$y0" $((x1 - x0)) $((y1 - y0))
}

e2e_start_master HostOne GuestOne GuestTwo
e2e_ports 4 1
game_port=$e2e_port

settings() {
    printf 'Welcome B5 0\nMaster Host 127.0.0.1\nMaster Port %s\nMaster User %s\nPly Name %s\nMap Name Harrowvale\n' \
        "$port" "$1" "$2"
}
settings HostOne Hoster > "$hostdir/cfg.txt"
tmux new-session -d -s "$session" -x 160 -y 50 "cd '$hostdir' && ASAN_OPTIONS=detect_leaks=0 '$program' \
'/host=Wired Host/dedicated=nogfx/usemaster=yes/gamepass=pass-HostOne/ip=127.0.0.1/port=$game_port'; sleep 600" ||
    fail "tmux could not start the host"
wait_until 600 grep -q "host Wired Host registered by HostOne" "$out/master.log" || fail "the host did not register"

{ settings GuestOne Tester; printf 'Start Windowed 1\nWindow 0 0 %d %d\n' "$W" "$H"; } > "$work/cfg.txt"
e2e_start_xvfb 1280x720
e2e_run_program SDL_AUDIODRIVER=dummy "$program"
wait_for 300 logged "end of initialisation" || fail "the guest did not finish starting"
find_window
reach_entry || fail "the entry screen did not show"

# Multiplayer, the account's password, then the list of hosts (its grey column headers).
list_shown() { rgb_test grey "$(px -0.84)" "$(py -0.742)"; }
click 0.625 -0.1875
click 0.36 -0.6
xdotool type --delay 50 "pass-GuestOne"
key Return
click 0 -0.167
wait_for 120 list_shown || fail "the list of hosts did not open"
shot "list_empty_hidden"
# Row 1's name button (grey) stands where the first listed host's name goes.
row_name() { area_brightness -0.85 -0.69 -0.55 -0.66; }
hidden=$(row_name)

# "Empty" shows empty hosts; the master filters too, so the list is fetched again ("refresh", bottom left).
click -0.11 0.96
click -0.9 0.93
wait_for 120 eval '[ "$(row_name)" -gt $((hidden + 20)) ]' || fail "the host did not appear in the list"
shot "list"

# The meeting room (bottom right), and a second person who enters and says a line.
click 0.69 0.96
wait_until 120 grep -q "GuestOne entered the meeting room" "$out/master.log" || fail "the guest did not enter the room"
# The room's buttons at the bottom right ("Leave" the first).
room_shown() { rgb_test grey "$(px 0.64)" "$(py 0.889)"; }
wait_for 120 room_shown || fail "the meeting room did not show"
chat_panel() { area_brightness -0.68 0.72 0.6 0.85; }  # the newest lines, above the entry line
quiet=$(chat_panel)
"$meeting" "$port" GuestTwo pass-GuestTwo "hello from GuestTwo" > "$out/meeting.out" 2>&1 &
meeting_pid=$!
wait_until 120 grep -q "occupants 2" "$out/meeting.out" || fail "the second person did not enter the room"
# The second name in the room's list is a button (grey): the guest sees GuestTwo.
wait_for 120 rgb_test grey "$(px -0.96)" "$(py 0.178)" || fail "the guest does not see GuestTwo in the room"
wait_for 120 eval '[ "$(chat_panel)" -gt "$quiet" ]' || fail "the guest's chat panel did not show GuestTwo's line"
xdotool type --delay 50 "hello from the list"
key Return
wait_until 120 grep -q "^chat [0-9]* hello from the list$" "$out/meeting.out" ||
    fail "GuestTwo did not receive the guest's line"
shot "meeting"

# A click on the host's name in the room announces the guest's way, then the join form opens; OK joins.
click -0.7 -0.675
wait_until 120 grep -q "^going " "$out/meeting.out" || fail "the room was not told where the guest went"
wait_for 120 go_shown || fail "the join form did not open"
shot "join_form"
click 0.875 0.925
wait_until 300 grep -q "GuestOne asks to join Wired Host" "$out/master.log" || fail "the guest did not ask the master"
# The host's console lists the guest's driver once it is admitted (the master has vouched for its account).
wait_until 300 eval 'host_console | grep -q "^Tester"' || fail "the host did not admit the guest"
shot "joined"
echo "PASS"
