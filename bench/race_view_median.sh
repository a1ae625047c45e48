#!/usr/bin/env bash
# The race view's drawing cost as the frame budget states it: RaceViewChaseFourThreads (chase view, twenty cars,
# 1280 x 720, four rasteriser threads) run in <runs> processes one after another, each pinned to the given cores,
# and the median over the processes of the drawing thread's CPU time per frame (own_draw_cpu_ms, early and late
# windows too), of the rasteriser threads' (raster_cpu_ms) and of the wall-clock frame rate. Prints each run's line,
# the medians and the machine's load average before and after (CPU times move with the load, less than wall time).
# Usage: race_view_median.sh <korvane_bench> [runs, 5] [cores, 2-5]
set -uo pipefail
bench="$1" runs="${2:-5}" cores="${3:-2-5}"
out=$(mktemp -d /tmp/korvane_race_view_median.XXXXXX)
trap 'rm -rf "$out"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# The CSV's header row (the first whose first field is "name") names the counters; one row per run.
summary() {
    awk -F, -v final="$1" '
        { gsub(/"/, "") }
        $1 == "name" { for (i = 1; i <= NF; i++) col[$i] = i; next }
        $1 ~ /RaceViewChaseFourThreads/ && ("own_draw_cpu_ms" in col) { n++
            for (k in want) v[k, n] = $(col[k])
            if (!final) printf "run %d: draw %.2f ms (early %.2f, late %.2f), raster %.2f ms, %.1f fps\n", n,
                $(col["own_draw_cpu_ms"]), $(col["early_draw_cpu_ms"]), $(col["late_draw_cpu_ms"]),
                $(col["raster_cpu_ms"]), $(col["fps"]) }
        BEGIN { split("own_draw_cpu_ms early_draw_cpu_ms late_draw_cpu_ms raster_cpu_ms fps", w, " ")
                for (i in w) want[w[i]] = 1 }
        function median(k,   i, j, t, a) {
            for (i = 1; i <= n; i++) a[i] = v[k, i]
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
        END {
            if (n == 0) { print "no runs"; exit 1 }
            if (final) printf "median of %d: draw %.2f ms (early %.2f, late %.2f), raster %.2f ms, %.1f fps\n", n,
                median("own_draw_cpu_ms"), median("early_draw_cpu_ms"), median("late_draw_cpu_ms"),
                median("raster_cpu_ms"), median("fps") }' "${@:2}"
}
for i in $(seq "$runs"); do
    taskset -c "$cores" "$bench" --benchmark_filter='^RaceViewChaseFourThreads' --benchmark_format=csv \
        > "$out/run$i.csv" 2> /dev/null || { echo "run $i failed"; exit 1; }
    summary 0 "$out/run$i.csv" | sed "s/^run 1/run $i/"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
summary 1 "$out"/run*.csv
