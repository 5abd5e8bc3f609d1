#!/usr/bin/env bash
# Benchmark of self-discovery (`fchba-update /d out.xml`) on simulated hosts
# of growing size: 1, 8, 32 and 64 Brocade adapters over two HBA API
# libraries, and one adapter against a catalogue of 10,000 devices.
#
# For each host it prints the median wall time of the runs, the processes
# a run starts, the component's own CPU time and peak memory, and the time
# of the shell commands the run must start, replayed alone in the same
# namespace, with the component's overhead over them. Then it checks the
# targets and exits with 1 when one is missed.
#
# The hosts are measured in rounds, one after another within each round,
# so that a change of the machine's load hits every host alike.
#
# Run as root from anywhere: bash bench/run.sh
# BENCH_RUNS (default 3) sets the number of rounds; the hosts that take
# about a second or less run several times per round.
# BENCH_KEEP=1 keeps the hosts and the raw results.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=$SOURCE/build-bench
ROUNDS=${BENCH_RUNS:-3}

[ "$(id -u)" -eq 0 ] || {
  echo "bench/run.sh: run as root (the hosts live in private mount namespaces)" >&2
  exit 2
}

bash scripts/install-deps.sh
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j 2 --target fchba-update simhba >/dev/null
TOOLS=$BUILD/bench
mkdir -p "$TOOLS"
cc -O2 -Wall -Wextra -Werror -o "$TOOLS/replay" bench/replay.c
cc -O2 -Wall -Wextra -Werror -shared -fPIC -o "$TOOLS/usage_report.so" bench/usage_report.c

WORK=$(mktemp -d /tmp/fchbabenchXXXXXX)
if [ "${BENCH_KEEP:-}" = 1 ]; then
  echo "Hosts and raw results are kept in $WORK"
else
  trap 'rm -rf "$WORK"' EXIT
fi
bash bench/make-catalogue.sh 10000 >"$WORK/catalogue-10000.xml"

# name, adapters, catalogue devices, runs per round, catalogue file
HOSTS=(
  "adapters-1 1 3 5 -"
  "adapters-8 8 3 3 -"
  "adapters-32 32 3 1 -"
  "adapters-64 64 3 1 -"
  "catalogue-10000 1 10000 5 $WORK/catalogue-10000.xml"
)

simhost() { sim/host/simhost --build "$BUILD" "$@"; }
measure() {
  local name=$1
  shift
  simhost run "$WORK/$name/host" bash "$SOURCE/bench/measure.sh" "$@"
}

for entry in "${HOSTS[@]}"; do
  read -r name adapters devices per_round catalogue <<<"$entry"
  [ "$catalogue" != - ] || catalogue=
  mkdir -p "$WORK/$name/results"
  bash bench/make-host.sh "$adapters" $catalogue >"$WORK/$name/host.description"
  simhost build "$WORK/$name/host.description" "$WORK/$name/host"
  echo "preparing $name..."
  measure "$name" prepare "$BUILD/fchba-update" "$WORK/$name/results" "$adapters"
done

for ((round = 1; round <= ROUNDS; round++)); do
  echo "round $round of $ROUNDS..."
  for entry in "${HOSTS[@]}"; do
    read -r name adapters devices per_round catalogue <<<"$entry"
    measure "$name" sample "$BUILD/fchba-update" "$TOOLS" "$WORK/$name/results" "$per_round"
  done
done

# Median over the lines of a samples file of an awk expression of its
# columns: 1, 2 wall time of the component and of the replay; 3, 4, 5 the
# component's peak memory, own CPU and children's CPU; 6, 7, 8 the same for
# the replay.
median() {
  awk "{ print $2 }" "$1" | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.0f\n", (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2 }'
}
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
mb() { awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }'; }
overhead() { awk -v c="$1" -v s="$2" 'BEGIN { printf "%.1f", (c - s) * 100 / s }'; }

declare -A WALL SHELL CPU SHELL_CPU PEAK
echo
echo "Self-discovery (fchba-update /d out.xml), medians; shell = the run's shell"
echo "commands replayed alone in the same namespace; cpu = user+system time of"
echo "the whole process tree"
printf '%-16s %8s %9s %4s %9s %9s %8s %8s %9s %8s %10s %7s %7s\n' host adapters catalogue \
  runs wall_ms shell_ms overhead cpu_ms shell_cpu cpu_over own_cpu_ms procs peak_MB
for entry in "${HOSTS[@]}"; do
  read -r name adapters devices per_round catalogue <<<"$entry"
  results=$WORK/$name/results
  samples=$results/samples
  WALL[$name]=$(median "$samples" '$1')
  SHELL[$name]=$(median "$samples" '$2')
  CPU[$name]=$(median "$samples" '$4 + $5')
  SHELL_CPU[$name]=$(median "$samples" '$7 + $8')
  # The largest peak of all runs.
  PEAK[$name]=$(awk '$3 > m { m = $3 } END { print m }' "$samples")
  processes=$(sed -n 's/^processes=//p' "$results/prepared")
  commands=$(sed -n 's/^shell_commands=//p' "$results/prepared")
  printf '%-16s %8s %9s %4s %9s %9s %7s%% %8s %9s %7s%% %10s %7s %7s\n' "$name" "$adapters" \
    "$devices" "$(wc -l <"$samples")" "$(ms "${WALL[$name]}")" "$(ms "${SHELL[$name]}")" \
    "$(overhead "${WALL[$name]}" "${SHELL[$name]}")" "$(ms "${CPU[$name]}")" \
    "$(ms "${SHELL_CPU[$name]}")" "$(overhead "${CPU[$name]}" "${SHELL_CPU[$name]}")" \
    "$(ms "$(median "$samples" '$4')")" "$processes" "$(mb "${PEAK[$name]}")"
  # Per adapter "find | grep", "cat | grep | wc" and "cat"; and the log's
  # mkdir and touch.
  expected=$((2 + 3 * adapters))
  [ "$commands" -eq "$expected" ] ||
    echo "NOTE: $name started $commands shell commands, $expected expected"
done
echo "(own_cpu_ms: the component's own user+system time, its children not included;"
echo " procs: processes one run starts; peak_MB: the component's own peak RSS, VmHWM"
echo " at exit, the largest of the runs)"

echo
echo "Targets"
missed=0
check() {
  local verdict=met
  if ! awk "BEGIN { exit !($2) }"; then
    verdict=MISSED
    missed=1
  fi
  printf '  %-58s %-12s %s\n' "$1" "$3" "$verdict"
}
scaling=$(awk -v a="${WALL[adapters-64]}" -v b="${WALL[adapters-8]}" 'BEGIN { printf "%.2f", a / b }')
check "64 adapters cost at most 9 times 8 adapters" "$scaling <= 9" "x$scaling"
for entry in "${HOSTS[@]}"; do
  read -r name _ <<<"$entry"
  value=$(overhead "${WALL[$name]}" "${SHELL[$name]}")
  check "overhead over the shell commands <= 20% ($name)" "$value <= 20" "$value%"
done
echo "  (wall time; cpu_over in the table is the same ratio in CPU time, which the"
echo "   load of other jobs on the machine disturbs far less)"
for name in adapters-64 catalogue-10000; do
  check "peak memory < 10 MB ($name)" "${PEAK[$name]} < 10240" "$(mb "${PEAK[$name]}") MB"
done
exit "$missed"
