#!/usr/bin/env bash
# Installs what is missing, checks the formatting, then builds with warnings as errors and runs
# every test: the debug build, then the same suite under the address and undefined-behaviour
# sanitizers, the walk, session and hostile tests under the thread sanitizer, then the Windows
# edition (cross-built, its tests under Wine), then makes and checks both packages, then a short
# run of every fuzz target.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/install-deps.sh"
cd "$here"
jobs=$(nproc)
passed=0
failed=0
echo "== format"
find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run --Werror
for preset in debug asan tsan windows; do
  echo "== $preset"
  started=$SECONDS
  # The Windows edition is compared with the Linux kestrum-cli just built; alone, the windows
  # preset builds one of its own.
  host_cli=()
  [ "$preset" = windows ] && host_cli=(-DKESTRUM_HOST_CLI="$here/build/debug/src/cli/kestrum-cli")
  cmake --preset "$preset" -DKESTRUM_WERROR=ON "${host_cli[@]}" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  result="$here/build/$preset/ctest-result.xml"
  status=0
  ctest --preset "$preset" -j "$jobs" --output-junit "$result" || status=$?
  # CTest's own record of the run: how many ran, failed and were skipped.
  read -r ran bad skipped < <(python3 -c '
import sys, xml.etree.ElementTree as tree
suite = tree.parse(sys.argv[1]).getroot().attrib
print(suite["tests"], suite["failures"], int(suite["skipped"]) + int(suite["disabled"]))' "$result")
  passed=$((passed + ran - bad - skipped))
  failed=$((failed + bad))
  [ "$status" -eq 0 ] || { echo "tests: $passed passed, $failed failed"; exit "$status"; }
  echo "== $preset: $((SECONDS - started)) s"
done
echo "== packages"
started=$SECONDS
bash "$here/tools/package.sh"
bash "$here/tools/package-check.sh"
echo "== packages: $((SECONDS - started)) s"
echo "== fuzz (15 s a target)"
bash "$here/tools/fuzz.sh" 15
echo "tests: $passed passed, $failed failed"
