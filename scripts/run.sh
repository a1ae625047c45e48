#!/usr/bin/env bash
# Installs what is missing, builds, writes the demo content and starts Korvane from its game folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup-deps.sh
build="${KORVANE_BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF >/dev/null
# The build also writes the game content into $build/game (target game_content).
cmake --build "$build" -j "$(nproc)"
# The program finds its data in the folder it starts in, so it starts in the game folder; every argument given
# to this script goes to the program.
cd "$build/game"
exec "$build/korvane" "$@"
