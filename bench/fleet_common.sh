# Sourced by the fleet benchmarks from the project's root, with BENCH_NAME
# set: root checked, the component built into build-bench, a temporary
# directory in WORK and the simulated fleet's functions, the fleet stopped
# and the directory removed on exit (BENCH_KEEP=1 keeps it).
BUILD=$PWD/build-bench

[ "$(id -u)" -eq 0 ] || {
  echo "bench/$BENCH_NAME: run as root (the hosts live in private mount namespaces)" >&2
  exit 2
}

bash scripts/install-deps.sh
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Every package carries the companion commands beside the component.
cmake --build "$BUILD" -j 2 --target fchba-update fchba-history fchba-capture simhba >/dev/null

WORK=$(mktemp -d "/tmp/fchba-${BENCH_NAME%.sh}.XXXXXX")
source sim/fleet/fleet.sh
cleanup() {
  fleet_stop
  if [ "${BENCH_KEEP:-}" = 1 ]; then
    echo "Fleet kept in $WORK"
  else
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The payload beside the component: the sources' and the build's.
BENCH_PAYLOADS=(sim/package/brocade)
[ -d "$BUILD/sim/package/brocade" ] && BENCH_PAYLOADS+=("$BUILD/sim/package/brocade")

# bench_fleet HOSTS FORKS: that many simulated hosts, each with one adapter
# whose upgrade is due, listening; Ansible with that many forks.
bench_fleet() {
  local i
  mkdir -p "$WORK/fleet"
  fleet_init "$WORK/fleet" "$BUILD"
  sed -i "s/^forks = .*/forks = $2/" "$WORK/fleet/ansible.cfg"
  for i in $(seq -w 1 "$1"); do
    fleet_add_host "host$i" fleet/tests/hosts/upgrade-due.host
  done
  fleet_start
}
