#!/usr/bin/env bash
# Reliability report: builds kestrum-cli and the report (the reliability preset, in
# build/reliability), then builds every hostile tree and fault, runs kestrum-cli on each and prints,
# a case a line:
# survived, tallied, skipped, expected (tallied+skipped), depth reached, time and peak memory.
# The last line reads "N passed, M failed"; the exit code is 1 when a case failed.
# Run as root for the mount cases and the unreadable modes (root's override is dropped for
# those runs); elsewhere they say why they could not be built.
#   --quick      a 5,000-level chain and 20,000 files in place of 100,000 and 1,000,000
#   --cli PATH   another kestrum-cli
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUM_RELIABILITY_BUILD:-$here/build/reliability}
bash "$here/tools/install-deps.sh"
cmake --preset reliability -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target kestrum-cli kestrum-reliability >/dev/null
exec "$build/tests/hostile/kestrum-reliability" "$@"
