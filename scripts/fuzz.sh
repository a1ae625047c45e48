#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and UndefinedBehaviorSanitizer on) and runs
# each for the given number of seconds, seeded with the generated game content.
#   scripts/fuzz.sh [seconds per target, default 300] [target ...]   (no targets: all of them)
# An input that fails is left in build-fuzz/findings/<target>/; copy it into tests/fuzz/regressions/<target>/
# so that the ordinary test run replays it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${1:-300}"
shift || true
bash scripts/setup-deps.sh
for p in clang libclang-rt-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev >/dev/null
    break
  fi
done

build="${KORVANE_FUZZ_BUILD:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_FUZZ=ON \
  -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
# The targets work in a scratch folder of their own, so every path handed to them is absolute.
build="$(cd "$build" && pwd)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/fuzz_*; do targets+=("${f##*/fuzz_}"); done
fi

# Seeds: the generated files of each target's kind (folder and extension from the target table).
seed_of() {
  grep -E "^    \{\"$1\", " tests/fuzz/fuzz_targets.cpp | sed -E 's/.*, "([a-z_]*)", "([a-z]*)"\},/\1 \2/'
}
mkdir -p "$build/findings"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
pids=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus" "$build/findings/$t"
  read -r folder ext <<<"$(seed_of "$t")" || true
  if [ -n "${ext:-}" ] && [ -d "$build/game/data/$folder" ]; then
    find "$build/game/data/$folder" -maxdepth 1 -iname "*.$ext" -size -2M -exec cp {} "$corpus/" \;
  fi
  "$build/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t/" "$corpus" >"$build/findings/$t.log" 2>&1 &
  pids+=($!)
  # No more runs at once than cores.
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do sleep 1; done
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
for t in "${targets[@]}"; do
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$build/findings/$t.log" | grep -Eo '[0-9]+$' || echo 0)
  found=$(find "$build/findings/$t" -type f | wc -l)
  printf '%-20s %10s runs  %s failing inputs\n' "$t" "$runs" "$found"
done
exit $failed
