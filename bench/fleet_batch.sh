#!/usr/bin/env bash
# A rollout batch of fleet/playbooks/update.yml against its floor,
# bench/fleet_floor.yml, which does only what a rollout must (copy the
# package, unpack it, run the component with /s, fetch its log): both on
# the same simulated hosts (sim/fleet, each an sshd on a port of 127.0.0.1,
# one Brocade adapter whose upgrade is due, so every run flashes every host),
# a canary and then batches of 5, in pairs that take turns (the order
# reversed every other pair) so that a change of the machine's load hits
# both alike. Prints per run and as medians, per batch: the wall time, the
# CPU time of the controller (ansible-playbook and what it waited for) and
# of the hosts (their SSH sessions, once the connections kept open are
# closed), the ratio role / floor of each, the wall time of the first batch
# (the canary, which carries the run's own start) and of each later one
# apart, and the load average; then the median seconds per batch of the
# role, the figure bench/fleet_report.py takes as
# BENCH_ANSIBLE_BATCH_SECONDS.
#
# Run as root from anywhere: bash bench/fleet_batch.sh
# BENCH_ROUNDS (default 3) sets the number of pairs, BENCH_HOSTS (6: the
# canary and one batch of 5) the fleet, BENCH_FLASH_SECONDS (0) how long
# the simulated bcu takes to flash (a real flash takes minutes, which the
# role waits through); BENCH_FLEET=DIR takes the role
# and update.yml from DIR/fleet instead (an earlier version, to compare);
# BENCH_KEEP=1 keeps the fleet directory.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${BENCH_ROUNDS:-3}
HOSTS=${BENCH_HOSTS:-6}
BATCH=5
FLEET=${BENCH_FLEET:-$PWD}/fleet
BENCH_NAME=fleet_batch.sh
source bench/fleet_common.sh

mkdir -p "$WORK/packages"
if [ "${BENCH_FLASH_SECONDS:-0}" != 0 ]; then
  mkdir -p "$WORK/slow-flash"
  echo "$BENCH_FLASH_SECONDS" >"$WORK/slow-flash/bcu.delay"
  BENCH_PAYLOADS+=("$WORK/slow-flash")
fi
bash scripts/make-package.sh "$BUILD/fchba-update" "$WORK/packages/fchba-update-brocade" "${BENCH_PAYLOADS[@]}" >/dev/null
PACKAGE=$WORK/packages/fchba-update-brocade.tar.gz

bench_fleet "$HOSTS" "$BATCH"
batches=$((1 + (HOSTS - 1 + BATCH - 1) / BATCH))
echo "fleet: $HOSTS hosts, $batches batches, $ROUNDS pairs"

# CPU seconds (user and system) the hosts' sshd have spent and reaped from
# their sessions.
hosts_cpu() {
  local pid ticks=0 fields
  for pid in "${FLEET_PIDS[@]}"; do
    read -r -a fields <"/proc/$pid/stat"
    # utime, stime, cutime, cstime: fields 14 to 17.
    ticks=$((ticks + fields[13] + fields[14] + fields[15] + fields[16]))
  done
  /usr/bin/python3 -c 'import os, sys; print(int(sys.argv[1]) / os.sysconf("SC_CLK_TCK"))' "$ticks"
}

# Closes the SSH connections Ansible keeps open, then waits (30 s at most)
# until every host's sshd has reaped its sessions.
close_sessions() {
  local socket pid deadline=$((SECONDS + 30)) busy
  for socket in "$FLEET_DIR"/ansible/cp/*; do
    [ -S "$socket" ] && ssh -o ControlPath="$socket" -O exit fleet-host >/dev/null 2>&1 || true
  done
  while :; do
    busy=
    for pid in "${FLEET_PIDS[@]}"; do
      [ -z "$(cat /proc/"$pid"/task/*/children 2>/dev/null)" ] || busy=1
    done
    [ -z "$busy" ] || [ "$SECONDS" -ge "$deadline" ] && break
    sleep 0.2
  done
}

# run_once KIND ROUND: one run of the role (update.yml) or of the floor;
# prints "wall controller-CPU hosts-CPU" in seconds per batch.
run_once() {
  local kind=$1 round=$2 start end host_before host_after usage log=$WORK/$1-$2.log
  local playbook=("$FLEET/playbooks/update.yml" -e fchba_update_allow_unsigned=true
    -e "fchba_update_batch_size=$BATCH" -e "fchba_update_report_dir=$WORK/reports/$round")
  [ "$kind" = floor ] && playbook=(bench/fleet_floor.yml -e "floor_logs=$WORK/logs/$round")
  close_sessions
  host_before=$(hosts_cpu)
  start=$EPOCHREALTIME
  # The controller's CPU: ansible-playbook and every process it waited for.
  # Unsigned: the signature check costs the same in every batch and is
  # measured with the rest by fleet/test.sh.
  # Also when each batch started and the batches ended: Ansible prints a
  # play's header for each batch, and the role's last play (the report
  # written once more) is not a batch.
  usage=$(env "${FLEET_ANSIBLE_ENV[@]}" "ANSIBLE_ROLES_PATH=$FLEET/roles" /usr/bin/python3 -c '
import resource, subprocess, sys, time
started = time.monotonic()
batches, ended = [], None
with open(sys.argv[1], "w") as log:
    playbook = subprocess.Popen(sys.argv[2:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    for line in playbook.stdout:
        log.write(line)
        if line.startswith("PLAY [Write the fleet report]"):
            ended = time.monotonic()
        elif line.startswith("PLAY [") and not line.startswith("PLAY RECAP"):
            batches.append(time.monotonic())
    status = playbook.wait()
ended = ended or time.monotonic()
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
later = (ended - batches[1]) / (len(batches) - 1) if len(batches) > 1 else 0
print(status, usage.ru_utime + usage.ru_stime, batches[1] - started if len(batches) > 1 else 0, later)' \
    "$log" ansible-playbook "${playbook[@]}" -e "fchba_update_package=$PACKAGE")
  end=$EPOCHREALTIME
  close_sessions
  host_after=$(hosts_cpu)
  [ "${usage%% *}" = 0 ] || { tail -n 30 "$log" >&2; echo "$kind run $round failed" >&2; exit 1; }
  if [ "$kind" = role ]; then
    local flashed
    flashed=$(grep -c ',flashed,' "$WORK/reports/$round/report.csv" || true)
    [ "$flashed" -eq "$HOSTS" ] || { echo "only $flashed of $HOSTS hosts flashed" >&2; exit 1; }
  fi
  local measured
  read -r -a measured <<<"${usage#* }"
  /usr/bin/python3 -c '
import sys
s, e, c, b, a, n, first, later = map(float, sys.argv[1:])
print("%.1f %.1f %.1f %.1f %.1f" % ((e - s) / n, c / n, (a - b) / n, first, later))' \
    "$start" "$end" "${measured[0]}" "$host_before" "$host_after" "$batches" "${measured[1]}" "${measured[2]}"
}

results=$WORK/results
: >"$results"
for round in $(seq 1 "$ROUNDS"); do
  order=(role floor)
  [ $((round % 2)) -eq 0 ] && order=(floor role)
  for kind in "${order[@]}"; do
    figures=$(run_once "$kind" "$round")
    load=$(cut -d' ' -f1 /proc/loadavg)
    echo "pair $round, $kind: $figures s per batch (wall, CPU controller, CPU hosts; wall of the first batch, of each later one); load $load"
    echo "$kind $figures $load" >>"$results"
  done
done

/usr/bin/python3 - "$results" "$BATCH" <<'EOF'
import statistics, sys
runs = {"role": [], "floor": []}
for line in open(sys.argv[1]):
    kind, *figures = line.split()
    runs[kind].append([float(value) for value in figures])
def median(kind, column):
    return statistics.median(run[column] for run in runs[kind])
print("per batch of %s hosts, medians | role | floor | ratio" % sys.argv[2])
for name, column in (("wall", 0), ("CPU, controller + hosts", None), ("CPU, controller", 1), ("CPU, hosts", 2)):
    if column is None:
        role = statistics.median(run[1] + run[2] for run in runs["role"])
        floor = statistics.median(run[1] + run[2] for run in runs["floor"])
    else:
        role, floor = median("role", column), median("floor", column)
    print("%s | %.1f s | %.1f s | %.1fx" % (name, role, floor, role / floor))
# The first batch carries the run's own start (the origin check, the
# report's start, Ansible's own); a rollout's time is mostly later batches.
for name, column in (("wall, the first batch (canary)", 3), ("wall, each later batch", 4)):
    role, floor = median("role", column), median("floor", column)
    if floor:
        print("%s | %.1f s | %.1f s | %.1fx" % (name, role, floor, role / floor))
print("load average during the runs: %.1f to %.1f" % (
    min(run[5] for kind in runs for run in runs[kind]), max(run[5] for kind in runs for run in runs[kind])))
# A rollout of 10,000 hosts: the canary, then full batches, each taking the
# measured wall time of a later batch; one of 50 (50 forks) at least that,
# and at least the controller's CPU for 50 hosts spread over the cores this
# benchmark may use (taskset narrows them), the hosts' own CPU being on the
# hosts.
import os
cores = len(os.sched_getaffinity(0))
for kind in ("role", "floor"):
    first, later, controller = median(kind, 3), median(kind, 4), median(kind, 1)
    if not later:
        first = later = median(kind, 0)
    five = first + (10000 - 1 + 4) // 5 * later
    fifty = first + (10000 - 1 + 49) // 50 * max(later, controller * 10 / cores)
    print("%s: 10,000 hosts in batches of 5: %.2f days (%.1f h); in batches of 50: %.2f days (%.1f h)" % (
        kind, five / 86400, five / 3600, fifty / 86400, fifty / 3600))
wall = median("role", 0)
print("update.yml: median %.1f s per batch of %s (BENCH_ANSIBLE_BATCH_SECONDS=%.1f)" % (wall, sys.argv[2], wall))
EOF
