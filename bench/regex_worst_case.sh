#!/usr/bin/env bash
# Benchmark of the pattern matching bound: every pattern of the system on
# the costliest texts we can build (bench/regex/worst_texts.cc), at 8 KiB
# unless a size is given, with PCRE2's JIT and with its interpreter. Prints
# the time of each text, the least match, depth and heap limits it needs,
# and the worst time per pattern; exits with 1 when a text gets a wrong
# answer under the shipped limits or takes more than 1 s.
#
# Run from anywhere: bash bench/regex_worst_case.sh [size [runs]]
# Needs no root; builds into build-bench.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$PWD/build-bench

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j 2 --target regex_worst_case >/dev/null
"$BUILD/bench/regex/regex_worst_case" "$@"
