#!/usr/bin/env bash
# Tests of the fleet layer: ansible-lint and yamllint, the report generator's
# unit tests, then the collection built and installed in a temporary
# collections path and both of its playbooks run end to end with
# ansible-playbook against a simulated fleet on this machine (sim/fleet):
# ten hosts, each a simulated host with its own sshd on a port of 127.0.0.1
# inside its private mount namespace, one of them a closed port, one given a
# package that does not exist, one reached as an ordinary user with sudo and
# one whose tar alters what it unpacks. Packages are signed with a key made
# here. Run as root; needs the plain build's executables and simulated
# libraries (built here when missing). About 5 minutes on 2 cores beside
# the sanitizer build of scripts/test.sh (4 min 40 s measured, pinned to 2
# cores of a 15-core machine), 2 to 3 minutes alone on more cores (122 to
# 177 s); 14 to 16 minutes on the slower 2-core development machine of
# earlier rounds, before the hosts' side of a run took fewer round trips.
# The playbook steps take nearly all of it. Each step's time is printed at its end and in the
# summary; while a step runs, a line every 30 s names it, its time so far
# and, for a playbook, its play, batch and task and the hosts that task is
# done with.
#
#   0. refusals before any host: no keyring; untrusted packages (forged,
#      signed by a stranger, unsigned, a file not listed);
#   1. discover.yml with a setting of the wrong type and an unknown choice:
#      Ansible's validation stops it before any host is touched;
#   2. update.yml --check on the fresh hosts, batches of 2: nothing flashed,
#      the plan lists batch by batch the hosts that would be flashed;
#   3. update.yml, batches of 2, default limit: the canary flashes, batch 3
#      fails and stops the rollout, later hosts stay untouched;
#   4. discover.yml --check, then discover.yml on every host: the same
#      report, the second run changes nothing on any host, and the altering
#      host refuses its copy; then once on one host with
#      fchba_update_allow_unsigned;
#   5. discover.yml --tags report: the report rebuilt, no host touched;
#   6. report.html of the discovery and the update rendered by headless
#      chromium;
#   7. update.yml forced, batches of 3, no limit: every exit meaning.
#
# Then a second fleet of six hosts with faults (hostile names, a downgrade,
# a formula as option ROM text, a flash tool writing bytes that are not
# UTF-8, two flashes held until the test releases them, a flash cut short
# by a power loss before the fleet runs):
#   8. discover.yml: the interrupted flash shown and counted;
#   9. update.yml, batches of 2, no limit, while it runs: the page read
#      between batches; the SSH sessions of one held host killed, the other
#      held host stopped (it stays away); an immediate update.yml --limit
#      on the first into the report directory of step 8, which finds its
#      flash in progress; then both flashes released;
#  10. discover.yml --limit on the host that stayed away, back again: the
#      outcome its flash left in the host's history;
#  11. the update's report.html in headless chromium, its script run.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
PYTHON=/usr/bin/python3
# The hosts' sessions inherit it through their sshd: what the staged copies'
# modes are checked against.
umask 022

RESULTS=()
FAILURES=0
WORK=$(mktemp -d /tmp/fleet-test.XXXXXX)
# What runs now, for the ticker: the step's name and start, and the log of
# the playbook it runs.
PROGRESS=$WORK/progress
mkdir "$PROGRESS"

# Runs one step, remembering its outcome and time for the summary.
step() {
  local name=$1 started=$SECONDS outcome
  shift
  echo "== $name"
  printf '%s\n' "$name" >"$PROGRESS/step.new" && echo "$SECONDS" >"$PROGRESS/started.new" &&
    mv "$PROGRESS/started.new" "$PROGRESS/started" && mv "$PROGRESS/step.new" "$PROGRESS/step"
  rm -f "$PROGRESS/log"
  if "$@"; then
    outcome=PASS
  else
    outcome=FAIL
    FAILURES=$((FAILURES + 1))
  fi
  rm -f "$PROGRESS/step"
  RESULTS+=("$(printf '%s %5d s  %s' "$outcome" $((SECONDS - started)) "$name")")
  echo "-- $outcome in $((SECONDS - started)) s: $name"
}

summary() {
  echo
  echo "== fleet test summary"
  printf '%s\n' "${RESULTS[@]}"
  if [ "$FAILURES" -eq 0 ]; then
    echo "fleet tests: all ${#RESULTS[@]} steps passed in $SECONDS s"
  else
    echo "fleet tests: $FAILURES of ${#RESULTS[@]} steps FAILED ($SECONDS s)"
  fi
}

# The playbook's latest play (with which of its batches) and task, and the
# hosts that task has answered for so far: one line.
playbook_position() {
  awk '
    /^PLAY \[/ { play = $0; sub(/^PLAY /, "", play); sub(/ \**$/, "", play); plays[play]++
                  batch = plays[play]; task = ""; hosts = "" }
    /^TASK \[/ { task = $0; sub(/^TASK /, "", task); sub(/ \**$/, "", task); hosts = "" }
    /^(ok|changed|fatal|failed|skipping): \[/ {
      host = $2; sub(/^\[/, "", host); sub(/\]:?$/, "", host); sub(/\]$/, "", host)
      if (index(" " hosts " ", " " host " ") == 0) hosts = hosts (hosts == "" ? "" : " ") host }
    END {
      if (play == "") exit
      line = "play " play (batch > 1 ? " batch " batch : "")
      if (task != "") line = line ", task " task
      if (hosts != "") line = line " (done: " hosts ")"
      print line
    }' "$1" 2>/dev/null
}

# Every 30 s while a step runs: its name, the time it has taken so far and,
# when it runs a playbook, where that playbook is.
ticker() {
  local pause name started log
  trap '[ -z "${pause:-}" ] || kill "$pause" 2>/dev/null; exit 0' TERM
  while :; do
    sleep 30 &
    pause=$!
    wait "$pause"
    pause=
    name=$(cat "$PROGRESS/step" 2>/dev/null) || continue
    started=$(cat "$PROGRESS/started" 2>/dev/null) || continue
    log=$(cat "$PROGRESS/log" 2>/dev/null) || log=
    printf '   .. %4d s into "%s"%s\n' $((SECONDS - started)) "$name" \
      "${log:+: $(playbook_position "$log")}"
  done
}
stop_ticker() {
  kill -TERM "$TICKER" 2>/dev/null
  wait "$TICKER" 2>/dev/null
}
ticker &
TICKER=$!
trap stop_ticker EXIT

build() {
  if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || return 1
  fi
  cmake --build build -j "$(nproc)" >/dev/null
}

# Both linters on the whole collection; any finding fails the step. Their
# caches go to the temporary directory, and ansible-lint installs nothing.
lint() {
  local status=0
  mkdir -p "$WORK/lint"
  (cd fleet && env HOME="$WORK/lint" XDG_CACHE_HOME="$WORK/lint/cache" \
    ANSIBLE_HOME="$WORK/lint/ansible" ANSIBLE_LOCAL_TEMP="$WORK/lint/tmp" \
    ansible-lint --offline --nocolor --profile production) || status=1
  (cd fleet && yamllint --strict .) || status=1
  return "$status"
}

# The collection as a user gets it: built, then installed from its tarball
# (ansible-galaxy warns that the temporary path is not a configured one).
install_collection() {
  if ! { ansible-galaxy collection build fleet --output-path "$WORK/dist" &&
    ansible-galaxy collection install -p "$WORK/collections" "$WORK"/dist/fchba-firmware-*.tar.gz; } \
    >"$WORK/collection.log" 2>&1; then
    cat "$WORK/collection.log"
    return 1
  fi
}

step "build (plain)" build
step "ansible-lint and yamllint" lint
step "report generator unit tests" "$PYTHON" -m unittest discover -s fleet/tests -p 'test_*.py'
step "collection built and installed" install_collection
if [ "$FAILURES" -ne 0 ]; then
  stop_ticker
  summary
  rm -rf "$WORK"
  exit 1
fi

# shellcheck source=sim/fleet/fleet.sh
source sim/fleet/fleet.sh
cleanup() {
  stop_ticker
  fleet_stop
  # The signing keys' gpg-agent, started by the test's gpg.
  [ ! -d "$WORK/gnupg" ] || GNUPGHOME="$WORK/gnupg" gpgconf --kill all >/dev/null 2>&1
  if [ -n "${FLEET_KEEP:-}" ]; then
    echo "fleet test: kept $WORK"
  else
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The release signer, whose public key is the run's keyring, and a stranger;
# made here, in a GNUPGHOME of the test's own.
make_keys() {
  export GNUPGHOME="$WORK/gnupg"
  mkdir -m 0700 "$GNUPGHOME" &&
    gpg --batch --quiet --passphrase '' --quick-gen-key 'Release signer <release@example.com>' ed25519 sign never &&
    gpg --batch --quiet --passphrase '' --quick-gen-key 'Stranger <stranger@example.com>' ed25519 sign never &&
    gpg --batch --export release@example.com >"$WORK/trusted.gpg"
} 2>/dev/null
KEYRING=(-e "fchba_update_keyring=$WORK/trusted.gpg")

# make_package KIND SIGNER [EXTRA_PAYLOAD]: $WORK/packages/KIND/fchba-update-brocade
# and its .tar.gz; all packages have that name, the inventory picks a host's.
make_package() {
  local kind=$1 signer=$2 payloads=(sim/package/brocade)
  shift 2
  [ -d build/sim/package/brocade ] && payloads+=(build/sim/package/brocade)
  local sign=()
  [ "$signer" = unsigned ] || sign=(--sign "$signer")
  mkdir -p "$WORK/packages/$kind" &&
    bash scripts/make-package.sh "${sign[@]}" build/fchba-update "$WORK/packages/$kind/fchba-update-brocade" \
      "${payloads[@]}" "$@" >/dev/null
}

# Repacks the package KIND after running a change in its directory.
repack() {
  local kind=$1
  shift
  (cd "$WORK/packages/$kind/fchba-update-brocade" && "$@") &&
    tar -C "$WORK/packages/$kind" -czf "$WORK/packages/$kind/fchba-update-brocade.tar.gz" fchba-update-brocade
}
# The sample as an archive may bring it: every entry another user's and
# writable by everyone, the component setuid and setgid. Signed all the
# same (the manifest holds contents only); the hosts must take none of it.
hostile_modes() {
  local dir=$WORK/packages/sample
  chmod -R go+w "$dir/fchba-update-brocade" &&
    chmod ug+s "$dir/fchba-update-brocade/fchba-update" &&
    tar -C "$dir" --owner=4321 --group=4321 -czf "$dir/fchba-update-brocade.tar.gz" fchba-update-brocade
}
forge_boot_image() {
  echo forged >bfa_boot_fw &&
    find . -type f ! -name 'SHA256SUMS*' -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum >SHA256SUMS
}
add_unlisted_file() { echo 'echo unlisted' >unlisted.sh; }

# Signed: the sample Brocade package, and one whose payload also holds the
# simulated bcu's scenario file (bcu.exit: 1) for the host whose flash tool
# fails. Refused on the controller: the sample with its boot image replaced
# and SHA256SUMS regenerated, one signed by the stranger, one not signed, one
# with a file SHA256SUMS does not list.
make_packages() {
  make_package sample release@example.com && hostile_modes &&
    make_package tool-fails release@example.com fleet/tests/scenarios/tool-fails &&
    make_package forged release@example.com && repack forged forge_boot_image &&
    make_package stranger stranger@example.com &&
    make_package unsigned unsigned &&
    make_package unlisted release@example.com && repack unlisted add_unlisted_file
}

# Four of the fleet's hosts, each given one of the refused packages.
refused_inventory() {
  local pair host kind
  {
    echo "[fleet]"
    for pair in upgrade-due:forged rewrite-only:stranger unknown-model:unsigned no-adapters:unlisted; do
      host=${pair%%:*}
      kind=${pair#*:}
      grep "^$host " "$FLEET_INVENTORY" |
        sed "s|fchba_update_package=[^ ]*|fchba_update_package=$WORK/packages/$kind/fchba-update-brocade.tar.gz|"
    done
    sed -n '/^\[fleet:vars\]/,$p' "$FLEET_INVENTORY"
  } >"$WORK/refused.ini"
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
    fleet_add_sudo_host sudo-login "$hosts/upgrade-due.host" "$sample" &&
    fleet_add_host tar-alters "$hosts/tar-alters.host" "$sample" &&
    fleet_start &&
    refused_inventory
}

# ansible-playbook PLAYBOOK PHASE EXPECTED_STATUS [extra args...] runs a
# playbook of the installed collection (fchba.firmware.PLAYBOOK); the
# output goes to a log shown only when the status is not the expected one
# (2: some hosts failed, as every phase has failing hosts).
playbook() {
  local playbook=$1 phase=$2 expected=$3 status
  shift 3
  echo "$WORK/$phase.log" >"$PROGRESS/log"
  env "${FLEET_ANSIBLE_ENV[@]}" "ANSIBLE_COLLECTIONS_PATH=$WORK/collections" timeout 1800 \
    ansible-playbook "fchba.firmware.$playbook" \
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

step "signing keys" make_keys
step "packages" make_packages
step "simulated fleet (10 hosts)" start_fleet
if [ "$FAILURES" -ne 0 ]; then
  summary
  exit 1
fi

# Refusals first, while no host has been touched.
step "discover.yml without a keyring: refused" playbook discover refused-no-keyring 2
step "discover.yml, untrusted packages: refused on the controller" \
  playbook discover refused-packages 2 -i "$WORK/refused.ini" "${KEYRING[@]}"
step "refusal checks" check refused
step "discover.yml: invalid settings" \
  playbook discover invalid 2 -e fchba_update_log_lines=many -e fchba_update_executable=fchba-update-brocade \
  "${KEYRING[@]}"
step "invalid settings checks" check invalid
step "update.yml --check: the plan" \
  playbook update plan 2 --check --diff -e fchba_update_batch_size=2 "${KEYRING[@]}"
step "update.yml --check checks" check plan
step "update.yml: canary, stop at the first failure" \
  playbook update update-stop 2 -e fchba_update_batch_size=2 "${KEYRING[@]}"
step "update.yml checks" check update-stop
step "discover.yml --check" playbook discover discover-check 2 --check "${KEYRING[@]}"
step "discover.yml" playbook discover discover 2 "${KEYRING[@]}"
step "discover.yml checks" check discover
step "discover.yml, allow_unsigned, one host" \
  playbook discover unchecked 0 -e fchba_update_allow_unsigned=true -e fchba_update_hosts=upgrade-due
step "allow_unsigned checks" check unchecked
# The records stay; the report files are made again from them alone.
rebuild_report() {
  local reports=$WORK/reports/discover
  cp "$reports/report.csv" "$WORK/discover.report.csv" &&
    rm "$reports/report.csv" "$reports/report.html" &&
    env "${FLEET_ANSIBLE_ENV[@]}" "ANSIBLE_COLLECTIONS_PATH=$WORK/collections" timeout 300 \
      ansible-playbook fchba.firmware.discover --tags report -e "fchba_update_report_dir=$reports" \
      "${KEYRING[@]}" >"$WORK/report-tag.log" 2>&1 &&
    cmp "$WORK/discover.report.csv" "$reports/report.csv" &&
    [ -s "$reports/report.html" ] &&
    check report-tag
}
step "discover.yml --tags report" rebuild_report
step "chromium: discovery report" render discover
step "chromium: update report" render update-stop
step "report pages as rendered" check browser
step "update.yml: forced, no failure limit" \
  playbook update update-forced 2 -e fchba_update_batch_size=3 -e fchba_update_force=true \
  -e fchba_update_max_fail_percentage=100 "${KEYRING[@]}"
step "update.yml forced checks" check update-forced

# The fault fleet's packages: flashes held until a file outside the hosts'
# overlays exists, and a flash tool writing bytes that are not UTF-8.
make_fault_packages() {
  local name
  mkdir -p "$WORK/release" "$WORK/scenarios/held" "$WORK/scenarios/lost" "$WORK/scenarios/garbled" &&
    echo "until $WORK/release/held" >"$WORK/scenarios/held/bcu.delay" &&
    echo "until $WORK/release/lost" >"$WORK/scenarios/lost/bcu.delay" &&
    printf 'tool \377\376 bytes \000 nul\n' >"$WORK/scenarios/garbled/bcu.output" || return 1
  for name in held lost garbled; do
    make_package "$name" release@example.com "$WORK/scenarios/$name" || return 1
  done
}

# A power loss while the host named dir/host flashed, before its sshd
# starts (one namespace at a time mounts a host's overlays): the component
# flashes (forced) a copy of the held package in the host's own package
# directory, and once its tool holds, the tool's session and the component
# are killed. The host's history keeps the flash as interrupted.
interrupted_flash() {
  local dir
  dir=$(fleet_host_dir downgrade)
  cp -a "$WORK/packages/held/fchba-update-brocade/." "$dir/package/" &&
    "$FLEET_SIMHOST" run "$dir" /bin/sh -c '
      ./fchba-update /s /f >/dev/null 2>&1 &
      component=$!
      until [ -s bcu.started ]; do sleep 0.1; done
      kill -KILL "-$(ps -o sid= -p "$(cat bcu.started)" | tr -d " ")" "$component"
      wait "$component"
      ./fchba-history --json | grep -q "\"result\": \"interrupted\", \"unresolved\": true"'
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
    interrupted_flash &&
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
  playbook update faults-update 2 -e fchba_update_batch_size=2 -e fchba_update_max_fail_percentage=100 \
    "${KEYRING[@]}" &
  rollout=$!
  await_file "$WORK/faults/hosts/held/$started" && await_file "$WORK/faults/hosts/lost/$started" &&
    cp "$WORK/reports/faults-update/report.html" "$WORK/faults-between-batches.html" &&
    { fleet_kill_sessions held || { echo "could not kill the SSH sessions of held"; false; }; } &&
    { fleet_stop_host lost || { echo "could not stop lost"; false; }; } &&
    playbook update faults-discover 2 --limit held "${KEYRING[@]}"
  status=$?
  touch "$WORK/release/held" "$WORK/release/lost"
  wait "$rollout" || status=1
  return "$status"
}

step "fault fleet: packages" make_fault_packages
step "fault fleet (6 hosts), a flash on dir/host cut short by a power loss" start_fault_fleet
step "discover.yml on the fault fleet" playbook discover faults-discover 0 "${KEYRING[@]}"
step "fault fleet discovery checks" check faults-discover
step "update.yml with faults; a re-run during a flash" faulty_rollout
step "update.yml with faults checks" check faults-update
step "the host that stayed away, back" fleet_start_host lost
step "discover.yml --limit on it" playbook discover faults-after 0 --limit lost "${KEYRING[@]}"
step "how its flash ended reported" check faults-after
step "chromium: update report with faults" render faults-update
step "report page with faults as rendered" check browser-faults

summary
[ "$FAILURES" -eq 0 ]
