#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup-deps.sh
build="${KORVANE_TEST_BUILD:-build-test}"
# KORVANE_JOBS sets how many compiles and tests run at once (all cores when unset).
jobs="${KORVANE_JOBS:-$(nproc)}"
# Line tables are all the sanitizers' reports need, and they build in about half the time of full debug info.
# -O1 compiles the instrumented engine in two thirds of the time of -O2; the tests run nearly as fast.
# A compiler warning fails the build (KORVANE_WERROR), as in CI.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DKORVANE_SANITIZE=ON -DKORVANE_BENCH=OFF -DKORVANE_WERROR=ON \
  >/dev/null
# The build also writes the game content into $build/game (target game_content).
cmake --build "$build" -j "$jobs"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
cd "$build"
# A fresh build folder has no timings yet: start from the recorded ones, so that the longest suites start first
# instead of the run ending on one of them with the other cores idle. CTest keeps them up to date afterwards.
costs="Testing/Temporary/CTestCostData.txt"
if [ ! -f "$costs" ]; then
  mkdir -p Testing/Temporary
  cp "$root/cmake/TestCosts.txt" "$costs"
fi
ctest --output-on-failure -j "$jobs" --timeout 900
