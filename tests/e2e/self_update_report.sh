#!/usr/bin/env bash
# Self-update with the real programs: korvane-master offers an update it signed and published (update-key,
# publish-update), nginx on 127.0.0.1 serves the published folder, and the graphical program in a virtual X server
# opens the list of hosts, is offered the update, fetches and checks its files, reports every file's outcome to
# the master and ends; korvane-restart installs the files and starts the program again.
# What is asserted: the update screen opens over the list; the master's database holds one report per file (the
# download root, the file name, result 0) once the program has ended; the new file is installed and the program
# runs again in its folder. Screenshots of the update screen and of the restarted program go to <out>/shots.
# Usage: self_update_report.sh <korvane program> <game folder> <out folder> <korvane-master program>
set -uo pipefail
program="$1" game="$2" out="$3" master="$4"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require xdotool import sqlite3 ss
e2e_find_nginx
[ -x "$master" ] || { echo "FAIL: no master server at $master"; exit 1; }
[ -x "$(dirname "$program")/korvane-restart" ] || { echo "FAIL: no korvane-restart beside the program"; exit 1; }

W=1280 H=720
e2e_prepare
master_pid="" nginx_pid="" restarted=""
finish_all() {
    [ -n "$restarted" ] && kill "$restarted" 2> /dev/null
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2> /dev/null
    [ -n "$master_pid" ] && kill "$master_pid" 2> /dev/null
    e2e_finish
}
trap finish_all EXIT
fail_more() {
    echo "--- master"; tail -20 "$out/master.log"
    echo "--- nginx"; tail -20 "$out/nginx/access.log" 2> /dev/null
    echo "--- restarter"; cat "$work/restart.log" 2> /dev/null
}

# The update: a new data file, signed and offered for the program's version head (2, 6, "E", 0).
www="$out/www"
mkdir -p "$www/data"
echo "the notes of the new version" > "$www/data/notes.txt"
"$master" update-key "$out/update.key" > "$out/update.pub" || fail "update-key failed"
"$master" publish-update "$out/update.key" "$www" data/notes.txt --for $((0x450602)) --db "$out/master.db" \
    > "$out/publish.out" 2>&1 || fail "publish-update failed: $(cat "$out/publish.out")"
e2e_start_master

# nginx serves the published folder as the update's download root.
e2e_ports 5 1
e2e_start_nginx "$www" "$e2e_port"

printf 'Welcome B5 0\nStart Windowed 1\nWindow 0 0 %d %d\nPly Name Tester\nMap Name Harrowvale\n' "$W" "$H" > "$work/cfg.txt"
printf 'Master Host 127.0.0.1\nMaster Port %s\nUpdate Key %s\nUpdate Root 127.0.0.1:%s/\n' \
    "$port" "$(cat "$out/update.pub")" "$e2e_port" >> "$work/cfg.txt"
e2e_start_xvfb 1280x720
# Instances of the program that other people run on this machine would hold the update back ("Another instance
# of Korvane is running"): this one gets a hand-off folder of its own.
mkdir -m 700 "$out/xdg"
e2e_run_program SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$out/xdg" "$program"
wait_for 300 logged "end of initialisation" || fail "the program did not finish starting"
find_window
reach_entry || fail "the entry screen did not show"

# Multiplayer, then the list of hosts: the master answers with the offer, and the update screen covers the list.
click 0.625 -0.1875
click 0 -0.167
start_download_shown() { rgb_test grey "$(px 0.6)" "$(py 0.87)"; }
wait_for 120 start_download_shown || fail "the update screen did not open"
shot "update_screen"
click 0.75 0.87

# The program fetches the files, reports them and ends; the restarter installs and starts it again.
wait_until 300 eval '! running' || fail "the program did not end for the restart"
reports=$(sqlite3 -separator ' ' "$out/master.db" \
    "SELECT substr(record, 85, 40), hex(substr(record, 125, 1)), substr(record, 5, 80) FROM update_reports ORDER BY id")
expected="update.ksm 00 127.0.0.1:$e2e_port/
data/notes.txt 00 127.0.0.1:$e2e_port/"
[ "$reports" = "$expected" ] || fail "the master holds the reports \"$reports\", not \"$expected\""
wait_until 120 grep -q "installed data/notes.txt" "$work/restart.log" || fail "the restarter did not install the file"
[ "$(cat "$work/data/notes.txt")" = "the notes of the new version" ] || fail "the installed file differs"
find_restarted() {
    local p
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/cwd" 2> /dev/null)" = "$work" ] && [ "$(readlink "$p/exe" 2> /dev/null)" = "$program" ] &&
            restarted=${p#/proc/} && return 0
    done
    return 1
}
wait_until 120 find_restarted || fail "the program was not started again"
program_pid=$restarted
window_shown() { xdotool search --onlyvisible --name 'Korvane' > /dev/null 2>&1; }
wait_for 300 window_shown || fail "the restarted program shows no window"
logo_shown() { ! rgb_test dark $((W / 2)) $((H / 2)); }
wait_for 400 logo_shown || fail "the restarted program showed no title"
shot "restarted"
kill -0 "$restarted" 2> /dev/null || fail "the restarted program ended"
echo "PASS"
