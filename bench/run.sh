#!/usr/bin/env bash
# Builds Kestrum's release benchmarks and runs them. Arguments go to kestrum-bench-scan, e.g.
#   bash bench/run.sh --trees /var/tmp/kestrum-trees --pairs 15
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUM_BENCH_BUILD:-$here/build/bench}
cmake --preset bench -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j2 >/dev/null
echo "== $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== table: 100,000 rows sorted and rendered"
"$build/bench/kestrum-bench-table"
echo "== scans"
"$build/bench/kestrum-bench-scan" "$@"
