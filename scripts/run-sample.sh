#!/usr/bin/env bash
# Takes the synthetic sample game of the test fixtures through the whole chain
# (functions, recompile, the compile into rc_game.dll) in a fresh folder
# <build>/sample and runs it with zuk-run, so the system can be seen working
# without a copy of the game: its splash and GL frames in a window, its
# screens with the runtime's buttons and hints, and scripted keys that walk
# it (W) and, back at its title, quit it through the runtime's quit dialog
# (Escape, Left, Return). Without a display it runs without a window until
# its timer stops. Usage: scripts/run-sample.sh [build folder]
set -euo pipefail

build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "run-sample: $build is no build folder (make one with scripts/build.sh)" >&2
  exit 1
fi
build=$(realpath "$build")
repo=$(realpath "$(dirname "$0")/..")
runtime="$repo/runtime"
analyze="$build/tools/zuk-analyze/zuk-analyze"
run="$build/tools/zuk-run/zuk-run"
fixtures="$build/tests/fixtures"
game="$fixtures/Zukfix.ipa"
cc=clang-14

cmake --build "$build" --target zuk-analyze zuk-run zuk_fixture_images >/dev/null

sample="$build/sample"
log="$sample/chain.log"
rm -rf "$sample"
mkdir -p "$sample/obj"
cd "$sample"

# Each step's output goes to the log, shown only when the step fails.
step() {
  if ! "$@" >>"$log" 2>&1; then
    cat "$log" >&2
    echo "run-sample: failed: $*" >&2
    exit 1
  fi
}

echo "analysing the sample game and its two libraries"
step "$analyze" functions "$game" .
step "$analyze" functions "$fixtures/libgcc_s.1.dylib" lib/libgcc --base=0x700000
step "$analyze" functions "$fixtures/libstdc++.6.0.9.dylib" lib/libstdc++ --base=0x800000

echo "translating it to C"
step "$analyze" recompile "$game" . all --lib=lib/libgcc --lib=lib/libstdc++

echo "compiling rc_game.dll"
# zuk-prepare's own flags, as the build wrote them.
# shellcheck source=/dev/null
source "$build/generated/game_library_flags.sh"
objects=()
index=0
for source in recomp/*.c "$runtime/rc_runtime.c"; do
  object=$(printf 'obj/%03d.o' "$index")
  step "$cc" "${game_compile_flags[@]}" -I "$runtime" -c "$source" -o "$object"
  objects+=("$object")
  index=$((index + 1))
done
step "$cc" "${game_link_flags[@]}" -o rc_game.dll "${objects[@]}"

keys=(--key=16-21:W --key=96-98:Escape --key=100-102:Left --key=104-106:Return)
echo "running: zuk-run $sample --mute ${keys[*]}"
echo
"$run" "$sample" --mute "${keys[@]}"
