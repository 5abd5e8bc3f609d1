#!/usr/bin/env bash
# Tests of the fleet layer: the report generator's unit tests, then both
# playbooks end to end with ansible-playbook against a simulated fleet on
# this machine (sim/fleet): eight hosts, each a simulated host with its own
# sshd on a port of 127.0.0.1 inside its private mount namespace, one of
# them a closed port and one given a package that does not exist. Run as
# root; needs the plain build's executables and simulated libraries (built
# here when missing). About 5 minutes.
#
#   1. update.yml, batches of 2, default limit: the canary flashes, batch 3
#      fails and stops the rollout, later hosts stay untouched;
#   2. discover.yml on every host;
#   3. report.html of both runs rendered by headless chromium;
#   4. update.yml forced, batches of 3, no limit: every exit meaning.
#
# Then a second fleet of six hosts with faults (hostile names, a downgrade,
# a formula as option ROM text, a flash tool writing bytes that are not
# UTF-8, two flashes held until the test releases them):
#   5. discover.yml;
#   6. update.yml, batches of 2, no limit, while it runs: the page read
#      between batches; the SSH sessions of one held host killed, the other
#      held host stopped (it stays away); an immediate update.yml --limit
#      on the first into the report directory of step 5, which finds its
#      flash in progress; then both flashes released;
#   7. discover.yml --limit on the host that stayed away, back again: the
#      outcome its flash left on the host;
#   8. the update's report.html in headless chromium, its script run.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
PYTHON=/usr/bin/python3

RESULTS=()
FAILURES=0
# Runs one step, remembering its outcome for the summary.
step() {
  local name=$1
  shift
  echo "== $name"
  if "$@"; then
    RESULTS+=("PASS  $name")
  else
    RESULTS+=("FAIL  $name")
    FAILURES=$((FAILURES + 1))
  fi
}

summary() {
  echo
  echo "== fleet test summary"
  printf '%s\n' "${RESULTS[@]}"
  if [ "$FAILURES" -eq 0 ]; then
    echo "fleet tests: all ${#RESULTS[@]} steps passed"
  else
    echo "fleet tests: $FAILURES of ${#RESULTS[@]} steps FAILED"
  fi
}

build() {
  if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || return 1
  fi
  cmake --build build -j "$(nproc)" >/dev/null
}

step "build (plain)" build
step "report generator unit tests" "$PYTHON" -m unittest discover -s fleet/tests -p 'test_*.py'
if [ "$FAILURES" -ne 0 ]; then
  summary
  exit 1
fi

WORK=$(mktemp -d /tmp/fleet-test.XXXXXX)
# shellcheck source=sim/fleet/fleet.sh
source sim/fleet/fleet.sh
cleanup() {
  fleet_stop
  if [ -n "${FLEET_KEEP:-}" ]; then
    echo "fleet test: kept $WORK"
  else
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Two packages of the same name: the sample Brocade one, and one whose
# payload also holds the simulated bcu's scenario file (bcu.exit: 1) for the
# host whose flash tool fails. The inventory picks a host's package.
make_packages() {
  local payloads=(sim/package/brocade)
  [ -d build/sim/package/brocade ] && payloads+=(build/sim/package/brocade)
  mkdir -p "$WORK/packages/sample" "$WORK/packages/tool-fails" &&
    bash scripts/make-package.sh build/fchba-update "$WORK/packages/sample/fchba-update-brocade" \
      "${payloads[@]}" >/dev/null &&
    bash scripts/make-package.sh build/fchba-update "$WORK/packages/tool-fails/fchba-update-brocade" \
      "${payloads[@]}" fleet/tests/scenarios/tool-fails >/dev/null
}

start_fleet() {
  local sample="fchba_update_package=$WORK/packages/sample/fchba-update-brocade.tar.gz"
  local failing="fchba_update_package=$WORK/packages/tool-fails/fchba-update-brocade.tar.gz"
  local hosts=fleet/tests/hosts
  mkdir -p "$WORK/fleet" &&
    fleet_init "$WORK/fleet" build &&
    fleet_add_host upgrade-due "$hosts/upgrade-due.host" "$sample" &&
    fleet_add_host rewrite-only "$hosts/rewrite-only.host" "$sample" &&
    fleet_add_host unknown-model "$hosts/unknown-model.host" "$sample" &&
    fleet_add_host tool-fails "$hosts/upgrade-due.host" "$failing" &&
    fleet_add_host no-adapters "$hosts/no-adapters.host" "$sample" &&
    fleet_add_host upgrade-late "$hosts/upgrade-due.host" "$sample" &&
    fleet_add_unreachable unreachable "$sample" &&
    fleet_add_host no-package "$hosts/upgrade-due.host" \
      "fchba_update_package=$WORK/packages/missing/fchba-update-brocade.tar.gz" &&
    fleet_start
}

# ansible-playbook PLAYBOOK PHASE EXPECTED_STATUS [extra args...]: the
# output goes to a log shown only when the status is not the expected one
# (2: some hosts failed, as every phase has failing hosts).
playbook() {
  local playbook=$1 phase=$2 expected=$3 status
  shift 3
  env "${FLEET_ANSIBLE_ENV[@]}" ANSIBLE_ROLES_PATH=fleet/roles timeout 1800 ansible-playbook "fleet/playbooks/$playbook" \
    -e "fchba_update_report_dir=$WORK/reports/$phase" "$@" >"$WORK/$phase.log" 2>&1
  status=$?
  if [ "$status" -ne "$expected" ]; then
    cat "$WORK/$phase.log"
    echo "ansible-playbook $playbook: status $status, expected $expected"
    return 1
  fi
  echo "ansible-playbook $playbook: status $status as expected"
}

check() {
  "$PYTHON" fleet/tests/fleet_checks.py "$1" "$WORK"
}

render() {
  local phase=$1 profile status
  profile=$(mktemp -d "$WORK/browser-profile.XXXXXX")
  mkdir -p "$WORK/browser"
  local flags=(--headless --no-sandbox --disable-gpu --disable-quic --no-first-run
    --disable-background-networking --disable-component-update --disable-sync
    "--user-data-dir=$profile" "--window-size=1200,1600")
  local page="file://$WORK/reports/$phase/report.html"
  # Chromium also keeps crash reports and caches under the home directory.
  local home=(env "HOME=$profile" "XDG_CONFIG_HOME=$profile/config" "XDG_CACHE_HOME=$profile/cache")
  timeout 120 "${home[@]}" chromium "${flags[@]}" --dump-dom "$page" >"$WORK/browser/$phase.dom.html" 2>"$WORK/browser/$phase.err" &&
    timeout 120 "${home[@]}" chromium "${flags[@]}" "--screenshot=$WORK/browser/$phase.png" "$page" >>"$WORK/browser/$phase.err" 2>&1
  status=$?
  [ "$status" -eq 0 ] || cat "$WORK/browser/$phase.err"
  return "$status"
}

step "packages" make_packages
step "simulated fleet (8 hosts)" start_fleet
if [ "$FAILURES" -ne 0 ]; then
  summary
  exit 1
fi

step "update.yml: canary, stop at the first failure" \
  playbook update.yml update-stop 2 -e fchba_update_batch_size=2
step "update.yml checks" check update-stop
step "discover.yml" playbook discover.yml discover 2
step "discover.yml checks" check discover
step "chromium: discovery report" render discover
step "chromium: update report" render update-stop
step "report pages as rendered" check browser
step "update.yml: forced, no failure limit" \
  playbook update.yml update-forced 2 -e fchba_update_batch_size=3 -e fchba_update_force=true \
  -e fchba_update_max_fail_percentage=100
step "update.yml forced checks" check update-forced

# The fault fleet's packages: flashes held until a file outside the hosts'
# overlays exists, and a flash tool writing bytes that are not UTF-8.
make_fault_packages() {
  local name payloads=(sim/package/brocade)
  [ -d build/sim/package/brocade ] && payloads+=(build/sim/package/brocade)
  mkdir -p "$WORK/release" "$WORK/scenarios/held" "$WORK/scenarios/lost" "$WORK/scenarios/garbled" &&
    echo "until $WORK/release/held" >"$WORK/scenarios/held/bcu.delay" &&
    echo "until $WORK/release/lost" >"$WORK/scenarios/lost/bcu.delay" &&
    printf 'tool \377\376 bytes \000 nul\n' >"$WORK/scenarios/garbled/bcu.output" || return 1
  for name in held lost garbled; do
    mkdir -p "$WORK/packages/$name" &&
      bash scripts/make-package.sh build/fchba-update "$WORK/packages/$name/fchba-update-brocade" \
        "${payloads[@]}" "$WORK/scenarios/$name" >/dev/null || return 1
  done
}

start_fault_fleet() {
  local hosts=fleet/tests/hosts package="fchba_update_package=$WORK/packages"
  fleet_stop
  mkdir -p "$WORK/faults" &&
    fleet_init "$WORK/faults" build &&
    fleet_add_host canary "$hosts/upgrade-due.host" "$package/sample/fchba-update-brocade.tar.gz" &&
    fleet_add_host held "$hosts/upgrade-due.host" "$package/held/fchba-update-brocade.tar.gz" &&
    fleet_add_host lost "$hosts/upgrade-due.host" "$package/lost/fchba-update-brocade.tar.gz" \
      fchba_update_reconnect_timeout=5 &&
    fleet_add_host garbled "$hosts/upgrade-due.host" "$package/garbled/fchba-update-brocade.tar.gz" &&
    fleet_alias garbled ../escape &&
    fleet_add_host hostile-rom "$hosts/hostile-rom.host" "$package/sample/fchba-update-brocade.tar.gz" &&
    fleet_alias hostile-rom =1+2 &&
    fleet_add_host downgrade "$hosts/downgrade.host" "$package/sample/fchba-update-brocade.tar.gz" &&
    fleet_alias downgrade dir/host &&
    fleet_start
}

# Waits for a file to appear, 900 s at most (a loaded machine is slow).
await_file() {
  local deadline=$((SECONDS + 900))
  until compgen -G "$1" >/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "gave up waiting for $1"
      return 1
    fi
    sleep 0.2
  done
}

# The rollout with its faults; see the header.
faulty_rollout() {
  local status rollout started
  started="var/upper/lib/fchba-update/runs/*/fchba-update-brocade/bcu.started"
  playbook update.yml faults-update 2 -e fchba_update_batch_size=2 -e fchba_update_max_fail_percentage=100 &
  rollout=$!
  await_file "$WORK/faults/hosts/held/$started" && await_file "$WORK/faults/hosts/lost/$started" &&
    cp "$WORK/reports/faults-update/report.html" "$WORK/faults-between-batches.html" &&
    fleet_kill_sessions held &&
    fleet_stop_host lost &&
    playbook update.yml faults-discover 2 --limit held
  status=$?
  touch "$WORK/release/held" "$WORK/release/lost"
  wait "$rollout" || status=1
  return "$status"
}

step "fault fleet: packages" make_fault_packages
step "fault fleet (6 hosts)" start_fault_fleet
step "discover.yml on the fault fleet" playbook discover.yml faults-discover 0
step "fault fleet discovery checks" check faults-discover
step "update.yml with faults; a re-run during a flash" faulty_rollout
step "update.yml with faults checks" check faults-update
step "the host that stayed away, back" fleet_start_host lost
step "discover.yml --limit on it" playbook discover.yml faults-after 0 --limit lost
step "its earlier flash reported" check faults-after
step "chromium: update report with faults" render faults-update
step "report page with faults as rendered" check browser-faults

summary
[ "$FAILURES" -eq 0 ]
