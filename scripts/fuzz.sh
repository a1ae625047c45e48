#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and UndefinedBehaviorSanitizer on) and runs
# each for the given number of seconds, seeded with the generated game content and the kept inputs.
#   scripts/fuzz.sh [seconds per target, default 300] [target ...]   (no targets: all of them)
#   scripts/fuzz.sh --check    (CI: every target over its kept inputs, then 2 seconds of fuzzing each)
# An input that fails is left in build-fuzz/findings/<target>/; copy it into tests/fuzz/regressions/<target>/
# so that the ordinary test run replays it.
# KORVANE_JOBS: compiles at once (all cores when unset); KORVANE_FUZZ_PARALLEL: targets run at once (likewise);
# KORVANE_FUZZ_SEEDS: a game folder to seed from (default build/game when it exists, else one is generated).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
seconds="${1:-300}"
shift || true
bash scripts/setup-deps.sh

build="${KORVANE_FUZZ_BUILD:-build-fuzz}"
jobs="${KORVANE_JOBS:-$(nproc)}"
parallel="${KORVANE_FUZZ_PARALLEL:-$(nproc)}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Line tables are all the reports need; -O1 keeps the instrumented build quick and the runs fast enough. Clang's
# warnings fail the build, as g++'s fail the test build.
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DKORVANE_FUZZ=ON -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF -DKORVANE_WERROR=ON "${launcher[@]}" >/dev/null
# The one program (and its links fuzz_<target>) needs the engine alone.
cmake --build "$build" -j "$jobs" --target korvane-fuzz
# The targets work in a scratch folder of their own, so every path handed to them is absolute.
build="$(cd "$build" && pwd)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every target of the table (a link left from a removed target is not one).
  while read -r t; do targets+=("$t"); done < <(grep -oE '^    \{"[a-z_]+", ' tests/fuzz/fuzz_targets.cpp | grep -oE '[a-z_]+')
fi
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

if [ "$check" -eq 1 ]; then
  # Every kept input must run cleanly, and a short run from them must find nothing at once.
  failed=0
  for t in "${targets[@]}"; do
    kept="$root/tests/fuzz/regressions/$t"
    empty="$(mktemp -d)"
    inputs=("$empty")
    [ -d "$kept" ] && inputs+=("$kept")
    mkdir -p "$build/check/$t"
    if ! "$build/fuzz_$t" -max_total_time=2 -rss_limit_mb=2048 -timeout=20 -artifact_prefix="$build/check/$t/" \
      "${inputs[@]}" >"$build/check/$t.log" 2>&1
    then
      echo "fuzz target $t failed:"
      grep -E -A12 "ERROR|runtime error|Failure|Timeout" "$build/check/$t.log" | head -n 40
      failed=1
    fi
    rm -rf "$empty"
  done
  exit $failed
fi

seeds="${KORVANE_FUZZ_SEEDS:-}"
if [ -z "$seeds" ]; then
  if [ -d build/game/data ]; then
    seeds="$root/build/game"
  else
    cmake --build "$build" -j "$jobs" --target game_content
    seeds="$build/game"
  fi
fi

# Seeds: the generated files of each target's kind (folder and extension from the target table).
seed_of() {
  grep -E "^    \{\"$1\", " tests/fuzz/fuzz_targets.cpp | sed -E 's/.*, "([a-z_]*)", "([a-z]*)"\},/\1 \2/'
}
mkdir -p "$build/findings"
pids=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  rm -rf "$build/findings/$t"
  mkdir -p "$corpus" "$build/findings/$t"
  read -r folder ext <<<"$(seed_of "$t")" || true
  if [ -n "${ext:-}" ] && [ -d "$seeds/data/$folder" ]; then
    find "$seeds/data/$folder" -maxdepth 1 -iname "*.$ext" -size -2M -exec cp {} "$corpus/" \;
  fi
  kept="$root/tests/fuzz/regressions/$t"
  extra=()
  [ -d "$kept" ] && extra+=("$kept")
  "$build/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t/" "$corpus" "${extra[@]}" >"$build/findings/$t.log" 2>&1 &
  pids+=($!)
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 1; done
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
for t in "${targets[@]}"; do
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$build/findings/$t.log" | grep -Eo '[0-9]+$' || echo 0)
  found=$(find "$build/findings/$t" -type f | wc -l)
  printf '%-20s %10s runs  %s failing inputs\n' "$t" "$runs" "$found"
done
exit $failed
