#!/usr/bin/env bash
# Hosting from the menus with the real programs: korvane-master on loopback with two accounts, and two graphical
# programs, each in a virtual X server of its own, driven by clicks. The host's player first looks at the list of
# hosts (which opens the network as a guest's), goes back and starts a new host from the multiplayer screen; the
# guest's player finds that host in his list of hosts and joins it from there. Then the host's program dies, and
# the guest's join screen tries to reconnect by itself.
# What is asserted: the host registers with the master and listens on its game port (TCP and UDP); the guest's
# list shows the host's row (its UDP check answered); the guest asks the master for the host under its account,
# and the host admits it (the guest's row in the host's connections);
# after the host is gone the guest hears that it lost the host, and its join screen (an OK button, which the
# multiplayer screen has not) tries the host again and shows the master's answer. DiDiv probes on both programs
# tell what each program showed. Screenshots of each step go to <out>/shots (host_* and guest_*).
# Usage: host_from_menus.sh <korvane program> <game folder> <out folder> <korvane-master program> <DiDiv probe>
set -uo pipefail
program="$1" game="$2" out="$3" master="$4" probe="$5"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import convert ss
[ -x "$master" ] || { echo "FAIL: no master server at $master"; exit 1; }
[ -x "$probe" ] || { echo "FAIL: no DiDiv probe at $probe"; exit 1; }

W=1024 H=576
e2e_prepare
guestdir="$work" hostdir="$out/host"
mkdir -p "$hostdir"
cp -r "$game/data" "$hostdir/"
master_pid="" host_probe_pid="" host_xvfb="" host_pid="" guest_xvfb="" guest_pid=""
finish_all() {
    [ -n "$host_probe_pid" ] && kill "$host_probe_pid" 2> /dev/null
    [ -n "$host_pid" ] && kill -KILL "$host_pid" 2> /dev/null
    [ -n "$guest_pid" ] && kill -KILL "$guest_pid" 2> /dev/null
    [ -n "$host_xvfb" ] && kill "$host_xvfb" 2> /dev/null
    [ -n "$guest_xvfb" ] && kill "$guest_xvfb" 2> /dev/null
    [ -n "$master_pid" ] && kill "$master_pid" 2> /dev/null
    program_pid="" xvfb_pid=""
    e2e_finish
}
trap finish_all EXIT
fail_more() {
    echo "--- master"; tail -20 "$out/master.log"
    echo "--- host log"; tail -20 "$hostdir/deb.log" 2> /dev/null
    echo "--- host DiDiv messages"; grep '^msg' "$hostdir/didiv.txt" 2> /dev/null | tail -20
    echo "--- guest DiDiv messages"; grep '^msg' "$guestdir/didiv.txt" 2> /dev/null | tail -20
}

e2e_start_master HostOne GuestOne
e2e_ports 10 3
game_port=$e2e_port host_didiv=$((e2e_port + 1)) guest_didiv=$((e2e_port + 2))
settings() {  # <account> <driver>
    printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nMaster Host 127.0.0.1\nMaster Port %s\n' "$W" "$H" "$port"
    printf 'Master User %s\nPly Name %s\nMap Name Harrowvale\n' "$1" "$2"
}
{
    settings HostOne Hoster
    printf 'Game Name Menu Host\nGame IP 127.0.0.1\nGame Port %s\nConn To Master 1\n' "$game_port"
} > "$hostdir/cfg.txt"
settings GuestOne Guesty > "$guestdir/cfg.txt"

# Each program in its own display; the library's functions act on the one chosen last.
as_host() { work=$hostdir program_pid=$host_pid window=$host_window; export DISPLAY=$host_display; }
as_guest() { work=$guestdir program_pid=$guest_pid window=$guest_window; export DISPLAY=$guest_display; }
start_program() {  # <didiv port> <account password>: in $work, on a display of its own, up to the main menu
    e2e_start_xvfb 1280x720
    e2e_run_program SDL_AUDIODRIVER=dummy "$program" "/didiv=$1/gamepass=$2"
    "$probe" "$1" "$work/didiv.txt" "$work/didiv_commands.txt" 1100 > "$work/probe.out" 2>&1 &
    probe_pid_started=$!
    wait_for 300 logged "end of initialisation" || fail "$work: the program did not finish starting"
    wait_for 400 logged "Track loaded" || fail "$work: the title's track did not load"
    find_window
    reach_entry || fail "$work: the main menu did not show"
}
heard() { grep -q -- "$1" "$work/didiv.txt" 2> /dev/null; }
logo_shown() { rgb_test blue $((W / 2)) $((H / 5)); }  # the main menu's logo; the online screens are black there
on_multiplayer() { back_shown && ! go_shown && ! logo_shown; }
# The list's column header ("Name", grey) and its first row's name button (grey), there once a host is listed.
list_shown() { rgb_test grey "$(px -0.65)" "$(py -0.74)"; }
row_shown() { rgb_test grey "$(px -0.86)" "$(py -0.674)"; }
# The game setup screen with the connections panel listing the host and the guest (two grey name buttons).
on_setup_with_guest() { on_setup && rgb_test grey "$(px 0.22)" "$(py -0.191)" && rgb_test grey "$(px 0.22)" "$(py -0.142)"; }
listening() { ss -Htln "( sport = :$game_port )" | grep -q . && ss -Huln "( sport = :$game_port )" | grep -q .; }

# The host: the list of hosts first (empty), back, then "Start new host" and its OK.
: > "$hostdir/didiv_commands.txt"
work=$hostdir
start_program "$host_didiv" pass-HostOne
host_pid=$program_pid host_xvfb=$xvfb_pid host_display=$DISPLAY host_window=$window host_probe_pid=$probe_pid_started
shot "host_main_menu"
click 0.625 -0.1875
wait_for 60 on_multiplayer || fail "\"Multiplayer\" did not open the multiplayer screen"
click 0 -0.167
wait_for 60 list_shown || fail "\"Display list of hosts\" did not open the list"
shot "host_list"
key Escape
wait_for 60 eval 'on_multiplayer && ! list_shown' || fail "Esc did not lead back from the list"
click 0 0.045
wait_for 60 go_shown || fail "\"Start new host\" did not open the start-host screen"
shot "host_start_screen"
listening && fail "something listens on the game port before hosting"
click 0.875 0.925
wait_until 120 grep -q "host Menu Host registered by HostOne" "$out/master.log" || fail "the host did not register"
wait_until 60 listening || fail "the host registered but listens on no socket on its port $game_port"
shot "host_hosting"

# The guest: the list of hosts shows the host (the list checks it over UDP); a click on its name and OK join it.
: > "$guestdir/didiv_commands.txt"
xvfb_pid="" program_pid="" window=""
work=$guestdir
start_program "$guest_didiv" pass-GuestOne
guest_pid=$program_pid guest_xvfb=$xvfb_pid guest_display=$DISPLAY guest_window=$window
probe_pid=$probe_pid_started
xvfb_pid="" program_pid=""
as_guest
click 0.625 -0.1875
wait_for 60 on_multiplayer || fail "the guest's \"Multiplayer\" did not open the multiplayer screen"
click 0 -0.167
wait_for 60 list_shown || fail "the guest's list of hosts did not open"
wait_for 90 row_shown || fail "the host's row did not appear in the list"
shot "guest_list"
click -0.7 -0.674
wait_for 60 go_shown || fail "a click on the host's name did not open the join screen"
shot "guest_join_form"
click 0.875 0.925
wait_until 60 grep -q "GuestOne asks to join Menu Host" "$out/master.log" || fail "the guest did not ask the master"
as_host
wait_for 120 on_setup_with_guest || fail "the host did not admit the guest (no second row in its connections)"
shot "host_with_guest"
as_guest
wait_for 60 on_setup_with_guest || fail "the guest is not on the host's setup screen"
shot "guest_joined"

# The host's program dies: the guest loses it, and its join screen opens to reconnect and tries the host again.
kill -KILL "$host_pid"
wait "$host_pid" 2> /dev/null
host_pid=""
wait_for 60 heard "Lost connection to host" || fail "the guest did not hear that it lost the host"
wait_for 60 eval 'go_shown && ! on_setup_with_guest' ||
    fail "the join screen did not open to reconnect (the guest stayed where it was)"
shot "guest_reconnecting"
wait_for 60 heard "Host not found on master server" || fail "the reconnect did not ask the master for the host"
shot "guest_reconnect_answer"
running || fail "the guest ended"
grep -E -n 'AddressSanitizer|runtime error' "$guestdir/output" "$hostdir/output" && fail "the sanitizer reported"
echo "PASS"
