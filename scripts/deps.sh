#!/usr/bin/env bash
# Installs the system packages that building and testing need. Idempotent:
# only missing packages are installed, so a prepared machine pays nothing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  libfftw3-dev nlohmann-json3-dev libfmt-dev libunistring-dev
  # run time: the desktop's opener for the preset folder
  xdg-utils
  # editor backend (helper process)
  libwebkit2gtk-4.1-dev libgtk-3-dev libx11-dev libxi-dev libxfixes-dev
  # tests and benchmarks (the editor tests: Xvfb, XTest input, PNG screenshots)
  googletest libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev
  clang clang-format libfuzzer-14-dev libclang-rt-14-dev
  xvfb xauth libxtst-dev libxdamage-dev libpng-dev chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
