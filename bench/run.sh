#!/usr/bin/env bash
# Builds Kestrum's release benchmarks and runs them. Arguments go to kestrum-bench-scan, e.g.
#   bash bench/run.sh --trees /var/tmp/kestrum-trees --pairs 15
# or, with --all first, every shape the benchmark knows, one phase after another: warm, one core
# busy, and as root cold and through the slow share at 200 us and 1 ms a request:
#   sudo bash bench/run.sh --all [--trees DIR] [--pairs N]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUM_BENCH_BUILD:-$here/build/bench}
cmake --preset bench -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j2 >/dev/null
scan=$build/bench/kestrum-bench-scan
echo "== $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "${1:-}" != "--all" ]; then
  echo "== table: 100,000 rows sorted and rendered"
  "$build/bench/kestrum-bench-table"
  echo "== scans"
  exec "$scan" "$@"
fi
shift
slowshare=${KESTRUM_SLOWSHARE:-$here/../shared/netsim/slowshare.sh}
status=0
phase() {
  echo "== $1 (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  shift
  "$scan" "$@" || status=1
}
phase "warm" --shapes wide,exts,flat,deep,chain,folders,huge,million "$@"
phase "one core busy" --busy --window "" --shapes wide,flat,deep,chain,folders "$@"
if [ "$(id -u)" = 0 ]; then
  phase "cold" --cold --pairs 3 --shapes wide,exts,flat,deep,chain,folders "$@"
  if [ -x "$slowshare" ]; then
    phase "slow share, 200 us a request" --share 200 --slowshare "$slowshare" --window "" \
      --also-threads 32,64 --million-pairs 5 --shapes share "$@"
    phase "slow share, 1 ms a request" --share 1000 --slowshare "$slowshare" --window "" \
      --also-threads 64 --million-pairs 2 --shapes share "$@"
  else
    echo "== slow share: skipped, no $slowshare (KESTRUM_SLOWSHARE names it)"
  fi
else
  echo "== cold and slow share: skipped, they need root"
fi
echo "== table: 100,000 rows sorted and rendered"
"$build/bench/kestrum-bench-table"
exit $status
