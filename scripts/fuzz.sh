#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a bounded time, one after
# another, starting from its seed corpus. New inputs go to a scratch
# corpus; a crash, a hang or a leak leaves its input in
# build-fuzz/findings/<target>/, to be added to fuzz/corpus/<target>/ once
# fixed. The full output of each run is in build-fuzz/findings/<target>.log.
#
#   FUZZ_SECONDS  seconds per target (default 60)
#   FUZZ_TARGETS  names of the targets to run (default: all)
#   FUZZ_JOBS     build jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-2}

bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DFCHBA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$jobs" >/dev/null

targets=${FUZZ_TARGETS:-$(cd build-fuzz/fuzz && ls -- *_fuzzer | sed 's/_fuzzer$//')}
status=0
for name in $targets; do
  fuzzer=build-fuzz/fuzz/${name}_fuzzer
  if [ ! -x "$fuzzer" ]; then
    echo "== $name: no such target" >&2
    status=1
    continue
  fi
  scratch=build-fuzz/corpus/$name
  findings=build-fuzz/findings/$name
  log=build-fuzz/findings/$name.log
  mkdir -p "$scratch" "$findings"
  echo "== $name (${seconds}s)"
  # -timeout: an input that takes longer counts as a hang.
  if "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$findings/" "$scratch" "fuzz/corpus/$name" >"$log" 2>&1; then
    grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  else
    echo "FAILED: see $log" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*deadly signal|.*Test unit written|artifact_prefix)' "$log" >&2 || true
    status=1
  fi
done
exit $status
