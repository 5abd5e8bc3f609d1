#!/usr/bin/env bash
# The update history's cost: builds bench/history/history_bench into
# build-bench (RelWithDebInfo) and runs it. Figures in bench/README.md.
#
#   bash bench/history.sh    # about a minute on a warm build tree
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-bench -j2 --target history_bench >/dev/null
./build-bench/bench/history/history_bench
