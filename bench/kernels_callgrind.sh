#!/bin/sh
# Instruction counts of the kernels bench: runs zuk-kernels-bench once under
# callgrind (one batch per part, no Unicorn) and prints each part's count and
# recompiled/native. Times on a shared machine wander; these do not.
#
#   bench/kernels_callgrind.sh BENCH [bench options, e.g. --scale=0.25 --only=divide]
set -eu
if [ $# -lt 1 ]; then
  echo "usage: $0 path/to/zuk-kernels-bench [options]" >&2
  exit 1
fi
bench=$1
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$bench" --no-unicorn --runs=1 "$@" \
  >"$out/stdout" 2>"$out/stderr"; then
  cat "$out/stdout" "$out/stderr" >&2
  exit 1
fi
# Each dump names its part in its trigger line and ends in its total.
for dump in $(cd "$out" && ls cg.* | sort -t . -k 2 -n); do
  dump=$out/$dump
  part=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
  total=$(sed -n 's/^totals: //p' "$dump")
  [ -n "$part" ] && printf '%s\t%s\n' "$part" "$total"
done | awk -F '\t' '
  $1 ~ / native$/ { sub(/ native$/, "", $1); native[$1] = $2; next }
  { order[++n] = $1; count[$1] = $2 }
  END {
    printf "%-24s %14s %14s %9s\n", "part", "Ir", "native Ir", "ratio"
    for (i = 1; i <= n; ++i) {
      part = order[i]; kernel = part; sub(/\/.*/, "", kernel)
      printf "%-24s %14d %14d %9.2f\n", part, count[part], native[kernel], count[part] / native[kernel]
    }
  }'
