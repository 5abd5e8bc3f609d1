#!/usr/bin/env bash
# Runs the component under valgrind memcheck on a simulated host
# (sim/host/demo.host): one self-discovery run and one flashing run. Exits
# non-zero on any memory error or definite leak, or when a run ends with
# another status than it does without valgrind. The shell commands and the
# flash tool the component starts are not traced.
#
#   scripts/memcheck.sh [build directory]   (default: build, reused if there)
#
# Run as root: the host lives in a private mount namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=${1:-build}
[[ "$build" == /* ]] || build="$source_dir/$build"

command -v valgrind >/dev/null || bash scripts/install-deps.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if grep -q '^FCHBA_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "memcheck: $build is a sanitizer build; valgrind needs a plain one" >&2
  exit 2
fi
cmake --build "$build" -j 2 --target fchba-update simhba >/dev/null

host=$(mktemp -d /tmp/memcheckXXXXXX)
trap '[ -n "${MEMCHECK_KEEP:-}" ] || rm -rf "$host"' EXIT
sim/host/simhost --build "$build" build sim/host/demo.host "$host"

failed=0
runs=0
# check <expected status> <arguments...>
check() {
  local expected=$1 status=0
  shift
  runs=$((runs + 1))
  local report="$host/valgrind.$runs.txt"
  sim/host/simhost run "$host" valgrind --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite --log-file="$report" \
    "$build/fchba-update" "$@" >"$host/out.$runs.txt" || status=$?
  if [ "$status" -eq "$expected" ]; then
    echo "memcheck: fchba-update $* : clean (status $status)"
    grep -E 'ERROR SUMMARY|lost:|reachable:' "$report" | sed 's/^==[0-9]*==  */  /'
  else
    echo "memcheck: fchba-update $* : status $status, expected $expected" >&2
    cat "$report" >&2
    failed=1
  fi
}

check 3 /d discovery.xml
check 1
exit "$failed"
