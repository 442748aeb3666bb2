#!/usr/bin/env bash
# Host instructions of one frame of the overlay bench's controls picture:
# draw_overlay_cmds into a renderbuffer and present_frame with the picture,
# each counted by callgrind over ten frames (llvmpipe on the calling
# thread, as the tests run it) and divided by ten.
#   bench/overlay_callgrind.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
bench="$build/bench/zuk-overlay-bench"
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for part in counted_draws counted_presents; do
  "$here/../tests/run/gles/xvfb_test.sh" valgrind --tool=callgrind --smc-check=all \
    --toggle-collect="*${part}*" --callgrind-out-file="$out/$part.out" "$bench" --count >/dev/null 2>"$out/$part.log"
  total=$(callgrind_annotate "$out/$part.out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  echo "$part: $((total / 10)) instructions a frame"
done
