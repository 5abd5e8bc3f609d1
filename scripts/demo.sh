#!/usr/bin/env bash
# Builds the component and shows its main job on a simulated host with two
# HBA API libraries and three Brocade adapters (sim/host/demo.host): a
# self-discovery run, a flashing run, and the log file they left.
# Run as root: the host lives in a private mount namespace, so the real
# /etc, /usr/lib, /var and /sys are never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

host=$(mktemp -d /tmp/fchbademoXXXXXX)
trap 'rm -rf "$host"' EXIT
simhost() { sim/host/simhost --build "$PWD/build" "$@"; }
simhost build sim/host/demo.host "$host"

banner() { printf '\n===== %s\n' "$*"; }
run() {
  banner "\$ fchba-update $*"
  local status=0
  simhost run "$host" "$PWD/build/fchba-update" "$@" || status=$?
  echo "[exit status $status]"
}

banner "The host: /etc/hba.conf"
cat "$host/etc/upper/hba.conf"

run /d discovery.xml
banner "The self-discovery document (discovery.xml)"
cat "$host/package/discovery.xml"

run
banner "What the flash tool was asked to do (package/bcu.calls)"
cat "$host/package/bcu.calls"

banner "/var/tesk/Component.log"
cat "$host/var/upper/tesk/Component.log"
