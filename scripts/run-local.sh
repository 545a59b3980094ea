#!/usr/bin/env bash
# Sets up, builds and shows a sample display file on the local screen with gh-view.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
build/tools/gh-view "${1:-tests/fixtures/ansi/enigma-MMENU.ANS}"
