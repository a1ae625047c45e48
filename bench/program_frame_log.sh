#!/usr/bin/env bash
# Frame times of the real program in a full single-player race, from its frame log (/framelog): the end-to-end run
# tests/e2e/chase_frame_log.sh (1280 x 720, the local driver and nineteen AI drivers, the chase view behind an AI
# car, the rasteriser's threads set) on the given build, with a longer race. Prints the log's "total game" line
# with its fps and p99, and keeps the log (frames.txt) and screenshots in <out>.
# Usage: program_frame_log.sh <korvane program> <game folder> <out folder> [AI drivers, 19] [seconds, 60]
#        [rasteriser threads, 4]
# The DiDiv probe the run uses is the build's own (tests/e2e/korvane_e2e_probe beside the program).
# Run it on an otherwise idle machine, pinned as the measurement needs (taskset): the frame rate is the
# wall-clock rate, which other load lowers.
set -uo pipefail
program="$1" game="$2" out="$3" ai="${4:-19}" seconds="${5:-60}" threads="${6:-4}"
probe="$(dirname "$program")/tests/e2e/korvane_e2e_probe"
exec bash "$(dirname "$0")/../tests/e2e/chase_frame_log.sh" "$program" "$game" "$out" "$probe" "$ai" "$seconds" \
    "$threads"
