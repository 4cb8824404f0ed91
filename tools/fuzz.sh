#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz, clang) and runs each for SECONDS seconds (default
# 15), keeping what it finds in build/fuzz/corpus. A crash stops the run, prints the log and
# leaves the input that broke a property in build/fuzz (crash-*).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-15}
cd "$here"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
for target in key display_width result_texts ntfs_records; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  log=build/fuzz/$target.log
  if ! (cd build/fuzz && ./fuzz/fuzz_$target -max_total_time="$seconds" -timeout=10 \
          "corpus/$target" "$here/fuzz/corpus/$target" >"$target.log" 2>&1); then
    tail -40 "$log"
    echo "fuzz_$target: a property broke (input saved as build/fuzz/crash-*)"
    exit 1
  fi
  echo "fuzz_$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log")"
done
