#!/usr/bin/env bash
# Builds the component, makes its package with scripts/make-package.sh and
# shows its main job on a simulated host with two HBA API libraries and
# three Brocade adapters (sim/host/demo.host): a self-discovery run and a
# flashing run of the package's own executable, each after the package
# check, then a package damaged in transit, and the log file they left.
# Run as root: the host lives in a private mount namespace, so the real
# /etc, /usr/lib, /var and /sys are never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

work=$(mktemp -d /tmp/fchbademoXXXXXX)
trap 'rm -rf "$work"' EXIT
host="$work/host"
package="$work/fchba-update-brocade"
simhost() { sim/host/simhost --build "$PWD/build" "$@"; }

banner() { printf '\n===== %s\n' "$*"; }
run() {
  banner "\$ cd package && ./fchba-update $*"
  local status=0
  simhost run "$host" ./fchba-update "$@" || status=$?
  echo "[exit status $status]"
}

banner "\$ scripts/make-package.sh build/fchba-update $package sim/package/brocade"
bash scripts/make-package.sh build/fchba-update "$package" sim/package/brocade
banner "The package's manifest (SHA256SUMS)"
cat "$package/SHA256SUMS"

# The demo host, its package directory filled from the package just made.
{
  cat sim/host/demo.host
  echo "package-dir $package"
} >"$work/demo.host"
simhost build "$work/demo.host" "$host"

banner "The host: /etc/hba.conf"
cat "$host/etc/upper/hba.conf"

run /d discovery.xml
banner "The self-discovery document (discovery.xml)"
cat "$host/package/discovery.xml"

run
banner "What the flash tool was asked to do (package/bcu.calls)"
cat "$host/package/bcu.calls"

banner "Damaged in transit: the boot image loses its last byte"
truncate -s -1 "$host/package/bfa_boot_fw"
run

banner "/var/tesk/Component.log"
cat "$host/var/upper/tesk/Component.log"
