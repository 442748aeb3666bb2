#!/usr/bin/env bash
# Builds and runs every test: the unit and fixture tests, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzers for a
# bounded time from seeds made by the test tooling. In both trees every test
# program also runs once whole, its tests in one process in a shuffled order
# (scripts/run_whole.py; the seed is printed, ZUK_TEST_SEED repeats it), so a
# test that passes only alone, or a program that ends mid-run, fails too.
# Fails when any step fails.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
fuzz_seconds=${ZUK_FUZZ_SECONDS:-60}

echo "== tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build
ctest --test-dir build --output-on-failure -j "$jobs"
# The GL tests ran on a virtual X screen; this is the driver they had.
grep -m1 "^gl driver: " build/Testing/Temporary/LastTest.log || echo "gl driver: none reported"
echo "== every test program whole, shuffled"
scripts/run_whole.py build

echo "== tests under ASan and UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZUK_SANITIZE=ON
ninja -C build-asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
# State one test leaves to the next (a freed record, a clock that outlived
# its test) shows as a sanitizer error only when both share a process.
echo "== every test program whole, shuffled, under ASan and UBSan"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 scripts/run_whole.py build-asan

echo "== fuzzers (${fuzz_seconds} s each)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DZUK_FUZZ=ON -DZUK_SANITIZE=ON
ninja -C build-fuzz fuzzers
seeds=build-fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds"
if [ -x build-fuzz/fuzz/make_fuzz_seeds ]; then
  build-fuzz/fuzz/make_fuzz_seeds "$seeds"
fi
pids=()
for fuzzer in build-fuzz/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus=build-fuzz/corpus/$name
  rm -rf "$corpus"
  mkdir -p "$corpus"
  if [ -d "$seeds/$name" ]; then cp "$seeds/$name"/* "$corpus"/ 2>/dev/null || true; fi
  # A fuzzer's own flags: the "key = value" lines of fuzz/<name>.options.
  own=()
  if [ -f fuzz/"$name".options ]; then
    mapfile -t own < <(sed -n 's/^\([a-z_]*\) *= *\(.*\)$/-\1=\2/p' fuzz/"$name".options)
  fi
  "$fuzzer" "$corpus" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 "${own[@]}" \
    -artifact_prefix=build-fuzz/"$name"- -print_final_stats=1 >build-fuzz/"$name".log 2>&1 &
  pids+=("$!:$name")
done
status=0
for entry in "${pids[@]}"; do
  pid=${entry%%:*}
  name=${entry#*:}
  if wait "$pid"; then
    echo "$name: no crash or timeout ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' build-fuzz/"$name".log || true))"
  else
    echo "$name: FAILED"
    tail -n 60 build-fuzz/"$name".log
    status=1
  fi
done
exit "$status"
