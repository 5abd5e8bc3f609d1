#!/usr/bin/env bash
# Benchmark of the package check (Verifying package...) on large inputs:
#
# - memory: the peak resident set of `fchba-update` checking a 200 MB
#   manifest of valid lines (every line names the same small file) against
#   the same run with a 1 KB manifest. Target: at most 2 MB more.
# - time: the check of a package of one 200 MB file against
#   `sha256sum -c SHA256SUMS` in the same directory, median of the rounds,
#   the two taking turns. Target: at most 1.1 times sha256sum's time.
#
# The package directories hold no reference.xml, so a run ends right after
# the check ("Loading references...FAILED!", status 7); each run is checked
# to have verified its package. Everything runs inside simulated hosts.
#
# Run as root from anywhere: bash bench/manifest.sh
# BENCH_RUNS (default 5) sets the number of rounds; BENCH_BUILD names a
# build directory to use instead of build-bench; BENCH_KEEP=1 keeps the
# hosts. Needs about 1 GB in /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=${BENCH_BUILD:-$SOURCE/build-bench}
ROUNDS=${BENCH_RUNS:-5}

[ "$(id -u)" -eq 0 ] || {
  echo "bench/manifest.sh: run as root (the hosts live in private mount namespaces)" >&2
  exit 2
}

bash scripts/install-deps.sh
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j 2 --target fchba-update >/dev/null
TOOLS=$BUILD/bench
mkdir -p "$TOOLS"
cc -O2 -Wall -Wextra -Werror -shared -fPIC -o "$TOOLS/usage_report.so" bench/usage_report.c

WORK=$(mktemp -d /tmp/fchbamanifestXXXXXX)
if [ "${BENCH_KEEP:-}" = 1 ]; then
  echo "Hosts are kept in $WORK"
else
  trap 'rm -rf "$WORK"' EXIT
fi

simhost() { sim/host/simhost --build "$BUILD" "$@"; }

# An empty host; its package directory is filled below.
make_host() {
  : >"$WORK/empty.host"
  simhost build "$WORK/empty.host" "$WORK/$1" >/dev/null
}

# Manifest hosts: one file with a 200-character name, listed over and over.
NAME=f$(printf 'x%.0s' $(seq 199))
for host in manifest-1k manifest-200m; do
  make_host "$host"
  printf abc >"$WORK/$host/package/$NAME"
done
LINE="$(printf abc | sha256sum | cut -c1-64)  $NAME"
# yes ends on the closed pipe; that is no failure here.
repeat_line() { { yes "$LINE" || true; } | head -n "$1"; }
repeat_line 4 >"$WORK/manifest-1k/package/SHA256SUMS"
repeat_line $((200 * 1000 * 1000 / (${#LINE} + 1))) >"$WORK/manifest-200m/package/SHA256SUMS"

# Payload host: one 200 MB file of random bytes.
make_host payload
head -c $((200 * 1000 * 1000)) /dev/urandom >"$WORK/payload/package/payload.bin"
(cd "$WORK/payload/package" && sha256sum payload.bin >SHA256SUMS)

PROGRAM=$BUILD/fchba-update
VERIFIED='Verifying package...done.'

# Peak kB of one component run on host $1, checked to have verified its
# package. The figures land in the host directory, outside the namespace.
peak_kb() {
  local host=$WORK/$1
  simhost run "$host" bash -c "LD_PRELOAD='$TOOLS/usage_report.so' \
    FCHBA_BENCH_USAGE_FILE=\$PWD/../usage '$PROGRAM' /s >/dev/null; true"
  grep -q "$VERIFIED" "$host/var/upper/tesk/Component.log" || {
    echo "bench/manifest.sh: $1 was not verified" >&2
    exit 1
  }
  : >"$host/var/upper/tesk/Component.log"
  cut -d' ' -f1 "$host/usage"
}

small_kb=$(peak_kb manifest-1k)
large_kb=$(peak_kb manifest-200m)
manifest_mb=$(($(stat -c %s "$WORK/manifest-200m/package/SHA256SUMS") / 1000000))
lines=$(wc -l <"$WORK/manifest-200m/package/SHA256SUMS")

# Wall times (us) of the component and of sha256sum -c, one line per round.
simhost run "$WORK/payload" bash -c "
  for round in \$(seq $ROUNDS); do
    start=\${EPOCHREALTIME/./}
    '$PROGRAM' /s >/dev/null || true
    middle=\${EPOCHREALTIME/./}
    sha256sum -c --quiet SHA256SUMS
    end=\${EPOCHREALTIME/./}
    echo \$((middle - start)) \$((end - middle))
  done" >"$WORK/times"
verified=$(grep -c "$VERIFIED" "$WORK/payload/var/upper/tesk/Component.log")
[ "$verified" -eq "$ROUNDS" ] || {
  echo "bench/manifest.sh: the payload was verified $verified times, not $ROUNDS" >&2
  exit 1
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
component_us=$(cut -d' ' -f1 "$WORK/times" | median)
sha256sum_us=$(cut -d' ' -f2 "$WORK/times" | median)

echo "manifest of $(stat -c %s "$WORK/manifest-1k/package/SHA256SUMS") bytes: peak ${small_kb} kB"
echo "manifest of ${manifest_mb} MB (${lines} lines): peak ${large_kb} kB, $((large_kb - small_kb)) kB more"
awk -v c="$component_us" -v s="$sha256sum_us" -v r="$ROUNDS" 'BEGIN {
  printf "200 MB payload, median of %d: component %.1f ms, sha256sum -c %.1f ms, ratio %.2f\n",
         r, c / 1000, s / 1000, c / s }'

missed=0
if [ $((large_kb - small_kb)) -gt 2048 ]; then
  echo "MISSED: the 200 MB manifest costs more than 2 MB" >&2
  missed=1
fi
if ! awk -v c="$component_us" -v s="$sha256sum_us" 'BEGIN { exit !(c <= 1.1 * s) }'; then
  echo "MISSED: the check takes more than 1.1 times sha256sum -c" >&2
  missed=1
fi
exit "$missed"
