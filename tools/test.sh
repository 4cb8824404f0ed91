#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the debug build, then the same
# suite under the address and undefined-behaviour sanitizers, then the Windows edition
# (cross-built, its tests under Wine), then a short run of every fuzz target.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/install-deps.sh"
cd "$here"
jobs=$(nproc)
passed=0
failed=0
for preset in debug asan windows; do
  echo "== $preset"
  started=$SECONDS
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  log=$(mktemp)
  status=0
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log" || status=$?
  total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$log")
  bad=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log")
  rm -f "$log"
  passed=$((passed + ${total:-0} - ${bad:-0}))
  failed=$((failed + ${bad:-0}))
  [ "$status" -eq 0 ] || { echo "tests: $passed passed, $failed failed"; exit "$status"; }
  echo "== $preset: $((SECONDS - started)) s"
done
echo "== fuzz (15 s a target)"
bash "$here/tools/fuzz.sh" 15
echo "tests: $passed passed, $failed failed"
