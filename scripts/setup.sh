#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the plug-in in Release and installs
# it as ~/.clap/Brindlewick.clap, with its editor helper beside it as
# ~/.clap/Brindlewick-editor-helper (hosts load only *.clap files; the plug-in
# finds the helper next to its own file).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
(cd web && npm ci --no-audit --no-fund)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --target Brindlewick editor_helper
mkdir -p "$HOME/.clap"
# Installed without their symbol tables, which nothing loads.
install -s -m 0755 build/release/Brindlewick-editor-helper "$HOME/.clap/Brindlewick-editor-helper"
install -s -m 0755 build/release/Brindlewick.clap "$HOME/.clap/Brindlewick.clap"
echo "Installed $HOME/.clap/Brindlewick.clap and $HOME/.clap/Brindlewick-editor-helper"
