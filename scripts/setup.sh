#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the plug-in in Release and installs
# it as ~/.clap/Brindlewick.clap.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
(cd web && npm ci --no-audit --no-fund)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --target Brindlewick
mkdir -p "$HOME/.clap"
install -m 0755 build/release/Brindlewick.clap "$HOME/.clap/Brindlewick.clap"
echo "Installed $HOME/.clap/Brindlewick.clap"
