#!/usr/bin/env bash
# Writes a simulated host description (sim/host/README.md) with `adapters`
# Brocade adapters spread over two HBA API libraries, each adapter on a PCI
# bus of its own in the fake sysfs. The first library is its own vendor
# extension; the second one's adapters are found through the separate
# extension library, as on the demo host.
#
#   make-host.sh <adapters> [<catalogue file>]
#
# The adapters alternate between the two models the sample package knows
# (825 and 1860), so every one of them is in the catalogue. A catalogue
# file, when given, replaces the package's reference.xml.
set -euo pipefail

adapters=${1:?usage: make-host.sh <adapters> [<catalogue file>]}
catalogue=${2:-}
# The HBA API layer's name table holds 64 adapters in all; the buses below
# are 0x10 to 0x4f.
if ! [[ "$adapters" =~ ^[0-9]+$ ]] || [ "$adapters" -lt 1 ] || [ "$adapters" -gt 64 ]; then
  echo "make-host.sh: between 1 and 64 adapters" >&2
  exit 2
fi

first=$(((adapters + 1) / 2))

# Sets the per-adapter globals for adapter number $1.
describe_adapter() {
  local i=$1
  bus=$(printf '%02x' $((0x10 + i)))
  wwn=$(printf '05:1e:00:%02x:%02x' $((i / 256)) $((i % 256)))
  if [ $((i % 2)) -eq 0 ]; then
    model=825 device=0013 subsystem=0022
  else
    model=1860 device=0017 subsystem=0014
  fi
  name="brocade-$model-$i"
}

print_adapter() {
  describe_adapter "$1"
  cat <<EOF
[adapter]
name=$name
manufacturer=Brocade
model=$model
serial_number=BUK$(printf '%07d' "$1")
node_wwn=20:00:00:$wwn
driver_version=3.2.3.0
firmware_version=3.2.3.0
option_rom_version=3.0.3.0
vendor_specific_id=0x${subsystem}1657
EOF
}

print_location() {
  cat <<EOF
subsystem_vendor=1657
subsystem_device=$subsystem
pci_bus=$bus
pci_function=0
EOF
}

print_port() {
  echo "[port]"
  echo "port_wwn=10:00:00:$wwn"
}

echo "# $adapters Brocade adapters over two HBA API libraries (bench/make-host.sh)"
echo "library bfa /usr/lib/hbasim/bfahbaapi.so"
for ((i = 0; i < first; i++)); do
  print_adapter "$i"
  print_location
  print_port
done

echo "library bfa2 /usr/lib/hbasim/libbfa2.so"
for ((i = first; i < adapters; i++)); do
  print_adapter "$i"
  print_port
done

echo "extension /usr/lib/bfahbaapi.so"
for ((i = first; i < adapters; i++)); do
  describe_adapter "$i"
  echo "[adapter]"
  echo "name=$name"
  echo "node_wwn=20:00:00:$wwn"
  print_location
done

for ((i = 0; i < adapters; i++)); do
  describe_adapter "$i"
  echo "pci 0000:$bus:00.0 vendor=0x1657 device=0x$device" \
    "subsystem_vendor=0x1657 subsystem_device=0x$subsystem"
done

echo "package brocade"
if [ -n "$catalogue" ]; then
  echo "copy $catalogue reference.xml"
fi
