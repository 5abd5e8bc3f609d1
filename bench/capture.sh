#!/usr/bin/env bash
# The capture's cost: fchba-capture against a self-discovery run
# (`fchba-update /d out.xml`) on the same simulated host of 64 Brocade
# adapters over two HBA API libraries (bench/make-host.sh). Both are timed
# in CPU (user and system, the process and all its children: the capture's
# per-library children, the shell commands of the PCI lookups) in
# alternating rounds inside one namespace, so that a change of the
# machine's load hits both alike. Prints the medians and their ratio and
# exits with 1 when the capture takes more than twice the discovery's CPU.
# Figures in bench/README.md.
#
# Run as root: bash bench/capture.sh
# BENCH_RUNS (default 7) sets the rounds; BENCH_BUILD another build tree
# than build-bench (RelWithDebInfo), e.g. an already built one.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=${BENCH_BUILD:-$SOURCE/build-bench}
ROUNDS=${BENCH_RUNS:-7}

[ "$(id -u)" -eq 0 ] || {
  echo "bench/capture.sh: run as root (the host lives in a private mount namespace)" >&2
  exit 2
}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j 2 --target fchba-update fchba-capture simhba >/dev/null

WORK=$(mktemp -d /tmp/fchbacaptureXXXXXX)
trap 'rm -rf "$WORK"' EXIT
bash bench/make-host.sh 64 >"$WORK/host.description"
bash sim/host/simhost --build "$BUILD" build "$WORK/host.description" "$WORK/host" >/dev/null

# Inside the host: one line "<discovery CPU s> <capture CPU s>" per round.
cat >"$WORK/rounds.sh" <<'ROUNDS'
set -euo pipefail
build=$1 rounds=$2 out=$3
TIMEFORMAT='%U %S'
cpu() {
  local times
  times=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  awk '{ printf "%.3f", $1 + $2 }' <<<"$times"
}
# One of each first: the page cache warm for both.
"$build/fchba-update" /d out.xml >/dev/null || true
"$build/fchba-capture" --output "$out/warm.json" >/dev/null
for ((i = 0; i < rounds; i++)); do
  discovery=$(cpu "$build/fchba-update" /d out.xml)
  capture=$(cpu "$build/fchba-capture" --output "$out/capture.json")
  echo "$discovery $capture"
done
ROUNDS
bash sim/host/simhost run "$WORK/host" bash "$WORK/rounds.sh" "$BUILD" "$ROUNDS" "$WORK" >"$WORK/samples"

grep -c '<device>' "$WORK/host/package/out.xml" | grep -qx 64 || {
  echo "bench/capture.sh: the discovery did not list 64 devices" >&2
  exit 1
}
libraries=$(grep -c '"outcome": "registered"' "$WORK/capture.json" || true)
[ "$libraries" -eq 2 ] || {
  echo "bench/capture.sh: the capture holds $libraries loaded libraries, not 2" >&2
  exit 1
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
discovery=$(awk '{ print $1 }' "$WORK/samples" | median)
capture=$(awk '{ print $2 }' "$WORK/samples" | median)
ratio=$(awk -v c="$capture" -v d="$discovery" 'BEGIN { printf "%.2f", c / d }')
size=$(stat -c %s "$WORK/capture.json")
echo "rounds: $ROUNDS, 64 adapters over 2 libraries"
echo "self-discovery /d, median CPU s: $discovery"
echo "fchba-capture, median CPU s:     $capture"
echo "capture / discovery:             $ratio (target at most 2)"
echo "capture file:                    $size bytes"
awk -v r="$ratio" 'BEGIN { exit !(r <= 2) }'
