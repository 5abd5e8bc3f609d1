#!/usr/bin/env bash
# Builds the component, makes its package with scripts/make-package.sh and
# shows its main job on a simulated host with two HBA API libraries and
# three Brocade adapters (sim/host/demo.host): a self-discovery run and a
# flashing run of the package's own executable, each after the package
# check, then a package damaged in transit, and the log file they left.
# Each run's exit status is put in words, and the discovery is followed by
# which of the host's adapters the package covers.
# Run as root: the host lives in a private mount namespace, so the real
# /etc, /usr/lib, /var and /sys are never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

phase() { printf '== %s\n' "$*"; }

phase "Checking the Debian packages the build needs (scripts/install-deps.sh)"
bash scripts/install-deps.sh
phase "Configuring the build in build/ (cmake)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ -e build/fchba-update ]; then
  phase "Building in build/: only what changed since the last build"
else
  phase "Building in build/: the first build takes a few minutes, with no output until it ends"
fi
cmake --build build -j "$(nproc)" >/dev/null
phase "Built; the demo itself takes a few seconds"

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
  explain "$status"
}

# The exit status in words, as the manual page gives it.
explain() {
  case $1 in
    1) echo "status 1: the firmware was written (1 is a successful flash)" ;;
    3) echo "status 3: nothing was flashed (a self-discovery, or nothing to do)" ;;
    7) echo "status 7: refused or failed; the lines above and the log say why" ;;
    *) echo "status $1: the flash tool's own result, as the component maps it" ;;
  esac
}

# Each adapter of the host (a PCI device of its description) against the
# discovery document and the package's catalogue: listed in the document,
# or left alone and why.
coverage() {
  local description=$1 document=$2 catalogue=$3
  local address id action model adapters=0 listed=0
  local lines=()
  while read -r address id; do
    adapters=$((adapters + 1))
    model=$(grep -A2 "<device_id value=\"$id\"/>" "$catalogue" |
      sed -n 's/.*<model value="\(.*\)"\/>.*/\1/p' | head -n1) || true
    if grep -q "<device_id value=\"$id\"/>" "$document"; then
      listed=$((listed + 1))
      action=$(device_actions "$document" "$id")
      lines+=("  $address $id ($model): covered, firmware items: $action")
    elif [ -n "$model" ]; then
      lines+=("  $address $id ($model): known to the catalogue but not found; see the log")
    else
      lines+=("  $address $id: left alone, a model the package's catalogue (reference.xml) does not list, so the document leaves it out")
    fi
  done < <(awk '$1 == "pci" {
      for (i = 3; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = substr(kv[2], 3) }
      print $2, v["vendor"] "." v["device"] "." v["subsystem_vendor"] "." v["subsystem_device"]
    }' "$description")
  echo "The host has $adapters adapters (the PCI devices of sim/host/demo.host); the document lists $listed:"
  printf '%s\n' "${lines[@]}"
}

# The actions of one device's firmware items in a discovery document.
device_actions() {
  awk -v id="$2" '
    /<device_id value=/ { inside = index($0, "\"" id "\"") > 0 }
    inside && /<type value=/ { split($0, q, "\""); type = q[2] }
    inside && /<action value=/ { split($0, q, "\""); out = out sep type " " q[2]; sep = ", " }
    END { print out }' "$1"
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
banner "Which adapters the package covers"
coverage "$work/demo.host" "$host/package/discovery.xml" "$host/package/reference.xml"

run
banner "What the flash tool was asked to do (package/bcu.calls)"
cat "$host/package/bcu.calls"

banner "Damaged in transit: the boot image loses its last byte"
truncate -s -1 "$host/package/bfa_boot_fw"
run

banner "/var/tesk/Component.log"
cat "$host/var/upper/tesk/Component.log"
