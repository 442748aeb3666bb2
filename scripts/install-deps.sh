#!/usr/bin/env bash
# Installs every Debian package that building and testing the project needs.
# This is the one list: .ci/run and the README's set-up command both call it.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang-14 lld-14 llvm-14 libclang-rt-14-dev
  # libraries
  libfmt-dev nlohmann-json3-dev libzip-dev zlib1g-dev libsdl2-dev libplist-dev libicu-dev
  libmpg123-dev
  # desktop OpenGL for the GL layer's tests: Mesa's llvmpipe behind libglvnd,
  # on a virtual X screen
  libgl-dev libgl1 libglx0 libglx-mesa0 libgl1-mesa-dri libglapi-mesa xvfb xauth
  # Mesa's own OpenGL ES 1.1 through EGL on its surfaceless platform: the
  # reference the layer's differential tests compare with
  libgles-dev libegl-dev libgles1 libegl1 libegl-mesa0
  # tests and oracles
  googletest libgtest-dev libgmock-dev libunicorn-dev libcapstone-dev
  libpng-dev zip unzip python3
  # MP3 fixtures: encoded and cut by the test build
  lame sox
  # overlay text: FreeType with fontconfig, and Liberation Sans standing for Arial
  libfreetype-dev libfontconfig-dev fonts-liberation2
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${packages[@]}"
