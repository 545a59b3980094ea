#!/usr/bin/env bash
# Sets up, builds and runs every test: the unit and end-to-end tests in a Debug build under
# AddressSanitizer and UndefinedBehaviorSanitizer, then each libFuzzer target for a short run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
tests/web/setup.sh  # the browser test's npm packages (no browser is downloaded)
jobs=$(nproc)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DGH_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs")

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGH_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
seconds=${GH_FUZZ_SECONDS:-20}
for fuzzer in build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus=tests/fuzz/corpus/${name#fuzz_}
  dict=tests/fuzz/${name#fuzz_}.dict
  args=(-max_total_time="$seconds" -rss_limit_mb=2048)
  [ -f "$dict" ] && args+=(-dict="$dict")
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "== $name for ${seconds}s"
  "$fuzzer" "${args[@]}" "$work" 2>&1 | tail -n 3
  rm -rf "$work"
done
scripts/check-install.sh
