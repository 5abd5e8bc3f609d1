#!/usr/bin/env bash
# Benchmark of fleet/playbooks/discover.yml: self-discovery across 30 simulated hosts
# (sim/fleet: each one an sshd on a port of 127.0.0.1 inside the host's
# private mount namespace, one Brocade adapter whose upgrade is due) with 10
# forks, against the same playbook with a package whose executable is
# /bin/true: what Ansible itself costs. Prints the wall times and their
# ratio; the target is a ratio of at most 1.3 (exit status 1 when missed).
#
# The two packages take turns, the order reversed every other round, so
# that a change of the machine's load hits both alike; each figure is the
# median of its rounds.
#
# Run as root from anywhere: bash bench/fleet.sh
# BENCH_ROUNDS (default 3) sets the number of rounds, BENCH_HOSTS (30) and
# BENCH_FORKS (10) the fleet; BENCH_KEEP=1 keeps the fleet directory.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${BENCH_ROUNDS:-3}
HOSTS=${BENCH_HOSTS:-30}
FORKS=${BENCH_FORKS:-10}
TARGET=1.3
BENCH_NAME=fleet.sh
source bench/fleet_common.sh

# Same package name and payload; only the executable differs.
mkdir -p "$WORK/packages/component" "$WORK/packages/true" "$WORK/true"
cp /bin/true "$WORK/true/fchba-update"
cp "$BUILD/fchba-history" "$WORK/true/"
bash scripts/make-package.sh "$BUILD/fchba-update" "$WORK/packages/component/fchba-update-brocade" \
  "${BENCH_PAYLOADS[@]}" >/dev/null
bash scripts/make-package.sh "$WORK/true/fchba-update" "$WORK/packages/true/fchba-update-brocade" \
  "${BENCH_PAYLOADS[@]}" >/dev/null

bench_fleet "$HOSTS" "$FORKS"
echo "fleet: $HOSTS hosts, $FORKS forks, $ROUNDS rounds"

# Wall time in ms of one discover.yml run with the given package.
run_once() {
  local package=$1 round=$2 start end status
  start=$EPOCHREALTIME
  set +e
  # Unsigned packages: the measure is the component against Ansible's own
  # cost, the same on both sides with or without the signature check.
  env "${FLEET_ANSIBLE_ENV[@]}" ANSIBLE_ROLES_PATH=fleet/roles ansible-playbook fleet/playbooks/discover.yml \
    -e "fchba_update_package=$WORK/packages/$package/fchba-update-brocade.tar.gz" \
    -e fchba_update_allow_unsigned=true \
    -e "fchba_update_report_dir=$WORK/reports/$package-$round" >"$WORK/$package-$round.log" 2>&1
  status=$?
  set -e
  end=$EPOCHREALTIME
  # Every host of the component's run must have its document; with
  # /bin/true every host fails (no document), so ansible-playbook says 2.
  if [ "$package" = component ]; then
    [ "$status" -eq 0 ] || { tail -n 30 "$WORK/$package-$round.log" >&2; echo "discover.yml failed" >&2; exit 1; }
    local rows
    rows=$(grep -c ',upgrade due,3,' "$WORK/reports/$package-$round/report.csv" || true)
    [ "$rows" -eq "$HOSTS" ] || { echo "only $rows of $HOSTS hosts discovered" >&2; exit 1; }
  else
    [ "$status" -eq 2 ] || { tail -n 30 "$WORK/$package-$round.log" >&2; echo "unexpected status $status" >&2; exit 1; }
  fi
  /usr/bin/python3 -c 'import sys; print(round((float(sys.argv[2]) - float(sys.argv[1])) * 1000))' "$start" "$end"
}

declare -a component_ms true_ms
for round in $(seq 1 "$ROUNDS"); do
  if [ $((round % 2)) -eq 1 ]; then order=(true component); else order=(component true); fi
  for package in "${order[@]}"; do
    ms=$(run_once "$package" "$round")
    echo "round $round: $package ${ms} ms"
    if [ "$package" = component ]; then component_ms+=("$ms"); else true_ms+=("$ms"); fi
  done
done

median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
component=$(median "${component_ms[@]}")
baseline=$(median "${true_ms[@]}")
ratio=$(awk -v a="$component" -v b="$baseline" 'BEGIN { printf "%.3f", a / b }')
echo
echo "| playbook run | median wall ms |"
echo "| --- | ---: |"
echo "| discover.yml, component | $component |"
echo "| discover.yml, /bin/true | $baseline |"
echo "ratio: $ratio (target at most $TARGET)"
if awk -v r="$ratio" -v t="$TARGET" 'BEGIN { exit !(r <= t) }'; then
  echo "target met"
else
  echo "target missed"
  exit 1
fi
