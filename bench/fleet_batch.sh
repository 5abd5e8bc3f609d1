#!/usr/bin/env bash
# Ansible's own time per batch of a rolling update: fleet/playbooks/update.yml
# across simulated hosts (sim/fleet, each one an sshd on a port of 127.0.0.1,
# one Brocade adapter whose upgrade is due) in batches of 5 after the canary,
# every host flashed. Prints the wall time of each run and the median
# seconds per batch, the figure bench/fleet_report.py takes as
# BENCH_ANSIBLE_BATCH_SECONDS.
#
# Run as root from anywhere: bash bench/fleet_batch.sh
# BENCH_ROUNDS (default 3) sets the number of runs, BENCH_HOSTS (11: the
# canary and two batches) the fleet; BENCH_KEEP=1 keeps the fleet directory.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${BENCH_ROUNDS:-3}
HOSTS=${BENCH_HOSTS:-11}
BATCH=5
BENCH_NAME=fleet_batch.sh
source bench/fleet_common.sh

mkdir -p "$WORK/packages"
bash scripts/make-package.sh "$BUILD/fchba-update" "$WORK/packages/fchba-update-brocade" "${BENCH_PAYLOADS[@]}" >/dev/null

bench_fleet "$HOSTS" "$BATCH"
batches=$((1 + (HOSTS - 1 + BATCH - 1) / BATCH))
echo "fleet: $HOSTS hosts, $batches batches, $ROUNDS rounds"

# Seconds per batch of one update.yml run. Every round flashes anew: the
# simulated adapters keep their versions, so the upgrade stays due.
run_once() {
  local round=$1 start end
  start=$EPOCHREALTIME
  # Unsigned: the signature check costs the same in every batch and is
  # measured with the rest by fleet/test.sh.
  env "${FLEET_ANSIBLE_ENV[@]}" ANSIBLE_ROLES_PATH=fleet/roles ansible-playbook fleet/playbooks/update.yml \
    -e "fchba_update_package=$WORK/packages/fchba-update-brocade.tar.gz" \
    -e fchba_update_allow_unsigned=true -e "fchba_update_batch_size=$BATCH" \
    -e "fchba_update_report_dir=$WORK/reports/$round" >"$WORK/update-$round.log" 2>&1 ||
    { tail -n 30 "$WORK/update-$round.log" >&2; echo "update.yml failed" >&2; exit 1; }
  end=$EPOCHREALTIME
  local flashed
  flashed=$(grep -c ',flashed,' "$WORK/reports/$round/report.csv" || true)
  [ "$flashed" -eq "$HOSTS" ] || { echo "only $flashed of $HOSTS hosts flashed" >&2; exit 1; }
  /usr/bin/python3 -c 'import sys; print("%.1f" % ((float(sys.argv[2]) - float(sys.argv[1])) / int(sys.argv[3])))' \
    "$start" "$end" "$batches"
}

seconds=()
for round in $(seq 1 "$ROUNDS"); do
  s=$(run_once "$round")
  echo "round $round: $s s per batch"
  seconds+=("$s")
done
median=$(printf '%s\n' "${seconds[@]}" | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }')
echo "update.yml: median $median s per batch of $BATCH (BENCH_ANSIBLE_BATCH_SECONDS=$median)"
