#!/usr/bin/env bash
# Installs the dependencies, builds the three programs into build/ and runs
# the synthetic sample game through the whole chain: analyse, recompile,
# compile and run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build
echo "built: build/tools/zuk-analyze/zuk-analyze build/tools/zuk-prepare/zuk-prepare build/tools/zuk-run/zuk-run"
scripts/run-sample.sh build
