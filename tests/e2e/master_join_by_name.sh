#!/usr/bin/env bash
# Online play through korvane-master with the real programs: the master server on loopback with two accounts, a
# dedicated host (no graphics, in a tmux session, "/usemaster=yes" and the host's account) that registers, and a
# graphical guest in a virtual X server started with "/join=NAME" and the guest's account, which asks the master
# for the host by its name and joins with the master's ticket.
# What is asserted: the master lists the host on its game port while it hosts; the host's console shows the guest
# connected under its account name (which only the master's ticket gives it); when the host ends the master drops
# it and the list is empty. Screenshots of the guest go to <out>/shots.
# Usage: master_join_by_name.sh <korvane program> <game folder> <out folder> <korvane-master program>
set -uo pipefail
program="$1" game="$2" out="$3" master="$4"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import tmux python3
[ -x "$master" ] || { echo "FAIL: no master server at $master"; exit 1; }

W=1280 H=720
e2e_prepare
hostdir="$out/host"
mkdir -p "$hostdir"
cp -r "$game/data" "$hostdir/"
session="korvane_master_e2e_$$"
master_pid=""
finish_all() {
    tmux kill-session -t "$session" > /dev/null 2>&1
    [ -n "$master_pid" ] && kill "$master_pid" 2> /dev/null
    e2e_finish
}
trap finish_all EXIT
fail_more() { echo "--- master"; tail -20 "$out/master.log"; echo "--- host console"; host_console | tail -20; }
host_console() { tmux capture-pane -p -t "$session" 2> /dev/null; }
# Waits up to $1 seconds for the command after it, whether or not the guest runs yet.

e2e_start_master HostOne GuestOne
e2e_ports 3 1
game_port=$e2e_port

# The game list as a guest asks for it: the game ports of the listed hosts.
listed() {
    python3 - "$port" << 'EOF'
import socket, struct, sys
r = bytearray(76); r[0:4] = b"QZT\0"; r[4] = 4; r[6] = 128; r[8:12] = bytes([2, 6, 69, 0])
r[64] = 25; struct.pack_into("<H", r, 74, 29)
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5); s.sendall(bytes([76]) + r)
def message():
    n = s.recv(1, socket.MSG_WAITALL)[0]
    return s.recv(n, socket.MSG_WAITALL)
assert message()[:4] == b"HLO\0"  # the server's hello comes first
count = struct.unpack_from("<H", message(), 4)[0]; ports = []
while len(ports) < count:
    m = message()
    ports += [struct.unpack_from("<H", m, at + 4)[0] for at in range(0, len(m), 8)][:count - len(ports)]
print(" ".join(map(str, ports)))
EOF
}

settings() { printf 'Welcome B5 0\nMaster Host 127.0.0.1\nMaster Port %s\nMaster User %s\nPly Name %s\nMap Name Harrowvale\n' "$port" "$1" "$2"; }
settings HostOne Hoster > "$hostdir/cfg.txt"
tmux new-session -d -s "$session" -x 160 -y 50 "cd '$hostdir' && ASAN_OPTIONS=detect_leaks=0 '$program' \
'/host=Wired Host/dedicated=nogfx/usemaster=yes/gamepass=pass-HostOne/ip=127.0.0.1/port=$game_port'; sleep 600" ||
    fail "tmux could not start the host"
wait_until 120 grep -q "host Wired Host registered by HostOne" "$out/master.log" || fail "the host did not register"
wait_until 10 test "$(listed)" = "$game_port" || fail "the master does not list the host (listed: $(listed))"

{ settings GuestOne Tester; printf 'Start Windowed 1\nWindow 0 0 %d %d\n' "$W" "$H"; } > "$work/cfg.txt"
e2e_start_xvfb 1280x720
e2e_run_program SDL_AUDIODRIVER=dummy "$program" "/join=Wired Host/gamepass=pass-GuestOne"
wait_for 120 logged "end of initialisation" || fail "the guest did not finish starting"
wait_for 60 grep -q "GuestOne asks to join Wired Host" "$out/master.log" || fail "the guest did not ask the master"
wait_until 60 sh -c "tmux capture-pane -p -t '$session' | grep -q 'connected (GuestOne)'" ||
    fail "the host did not admit the guest under its account"
find_window
sleep 3
shot "joined"

# The host ends: the master drops it from the list.
tmux send-keys -t "$session" C-c
wait_until 30 grep -q "host Wired Host gone" "$out/master.log" || fail "the master kept the ended host"
[ -z "$(listed)" ] || fail "the ended host is still listed"
echo "PASS"
