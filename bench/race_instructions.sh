#!/usr/bin/env bash
# Instructions of the race: the race bench's AI races under callgrind, counting only the timed frames (30 s of
# racing after the green light). Prints, per field size, millions of instructions per car per simulated second and
# the tyre step's instructions per wheel and sub-step (TyreForceSteps and what it calls, over the wheel sub-steps
# the bench prints). Instruction counts do not move with the machine's load, unlike times.
# Usage: race_instructions.sh <korvane_bench of a Release build with -DKORVANE_BENCH=ON> [out folder] [cars...]
# (default 8 and 32 cars; each field takes a few minutes under callgrind).
set -euo pipefail
bench="$(realpath "$1")"
out="${2:-/tmp/korvane_race_instructions}"
shift $(($# < 2 ? $# : 2))
fields=("$@")
[ ${#fields[@]} -gt 0 ] || fields=(8 32)
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 1; }
mkdir -p "$out"
for cars in "${fields[@]}"; do
  profile="$out/race_$cars.callgrind" log="$out/race_$cars.log"
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$profile" \
    "$bench" --benchmark_filter="RaceOfAICars/$cars/" >"$log" 2>&1
  total=$(awk '/^totals:/ && !found {print $2; found = 1}' "$profile")
  seconds=$(sed -n "s/^AI, $cars cars: timed car seconds \([0-9]*\), wheel sub-steps \([0-9]*\)$/\1/p" "$log")
  substeps=$(sed -n "s/^AI, $cars cars: timed car seconds \([0-9]*\), wheel sub-steps \([0-9]*\)$/\2/p" "$log")
  [ -n "$total" ] && [ -n "$seconds" ] && [ -n "$substeps" ] || { echo "$cars cars: no count (see $log)"; exit 1; }
  tyre=$(callgrind_annotate --inclusive=yes --threshold=100 "$profile" 2>/dev/null |
         awk '/:TyreForceSteps\(/ && !found {gsub(",", "", $1); print $1; found = 1}')
  awk -v c="$cars" -v t="$total" -v s="$seconds" -v w="$substeps" -v y="${tyre:-0}" 'BEGIN {
    printf "%d cars: %.2f M instructions per car per simulated second; tyre step %.0f per wheel and sub-step " \
           "(%.1f %% of the race)\n", c, t / s / 1e6, y / w, 100 * y / t }'
  grep -o "state hash [0-9a-f]*" "$log" | tail -1 | sed "s/^/$cars cars: /"
done
