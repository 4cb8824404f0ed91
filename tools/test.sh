#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the debug build, then the same
# suite under the address and undefined-behaviour sanitizers, then a short run of every fuzz target.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/install-deps.sh"
cd "$here"
jobs=$(nproc)
for preset in debug asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "== fuzz (15 s a target)"
bash "$here/tools/fuzz.sh" 15
