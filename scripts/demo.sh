#!/usr/bin/env bash
# Builds the component and shows its main job on a simulated host.
# Run as root: the host lives in a private mount namespace, so the real
# /etc, /usr/lib, /var and /sys are never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

work=$(mktemp -d /tmp/fchbademoXXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/package" "$work/var-upper" "$work/var-work"
printf '<pelorus_fchba_reference/>\n' >"$work/package/reference.xml"

unshare -m --propagation private bash -c '
  mount -t overlay overlay -o lowerdir=/var,upperdir="$1/var-upper",workdir="$1/var-work" /var
  cd "$1/package"
  "$2" /d "$1/discovery.xml" || echo "exit status: $?"
  echo "--- /var/tesk/Component.log"
  cat /var/tesk/Component.log
' demo "$work" "$PWD/build/fchba-update"
