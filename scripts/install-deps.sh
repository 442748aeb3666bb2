#!/usr/bin/env bash
# Installs every Debian package that building and testing the project needs.
# This is the one list: .ci/run and the README's set-up command both call it.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang-14 lld-14 llvm-14 libclang-rt-14-dev
  # libraries
  libfmt-dev nlohmann-json3-dev libzip-dev zlib1g-dev
  # tests and oracles
  googletest libgtest-dev libgmock-dev libunicorn-dev libcapstone-dev
  libpng-dev zip unzip python3
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${packages[@]}"
