#!/usr/bin/env bash
# Writes a reference catalogue with `devices` devices to standard output.
# Only the last one is the Brocade 825 (1657.0013.1657.0022), so a lookup
# for that adapter walks the whole list.
#
#   make-catalogue.sh <devices>
set -euo pipefail

devices=${1:?usage: make-catalogue.sh <devices>}
[[ "$devices" =~ ^[1-9][0-9]*$ ]] || {
  echo "make-catalogue.sh: a positive number of devices" >&2
  exit 2
}

awk -v devices="$devices" '
function device(id, model, version, duration) {
  print "    <device>"
  print "      <type value=\"Fibre Channel HBA\"/>"
  printf "      <device_id value=\"%s\"/>\n", id
  printf "      <model value=\"%s\"/>\n", model
  printf "      <firmware value=\"%s\"/>\n", version
  printf "      <bios value=\"%s\"/>\n", version
  printf "      <boot value=\"%s\"/>\n", version
  printf "      <duration value=\"%d\"/>\n", duration
  print "    </device>"
}
BEGIN {
  print "<?xml version=\"1.0\"?>"
  print "<pelorus_fchba_reference>"
  print "  <discovery_app_path><![CDATA[./fchba-update /d discovery.xml]]></discovery_app_path>"
  print "  <installer_app_path><![CDATA[./fchba-update]]></installer_app_path>"
  print "  <devices>"
  for (i = 0; i < devices - 1; i++)
    device(sprintf("1657.%.4x.1657.%.4x", 0x100 + int(i / 256), i % 256),
           sprintf("Brocade FC HBA model %d, 2 ports", i), "3.2.3.0", 120)
  device("1657.0013.1657.0022", "Brocade 8Gb FC HBA, 2 ports", "3.2.3.0", 120)
  print "  </devices>"
  print "</pelorus_fchba_reference>"
}'
