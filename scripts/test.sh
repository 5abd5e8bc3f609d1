#!/usr/bin/env bash
# Checks that the folders under src/ include only downwards, then builds
# the project twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every unit and end-to-end test in
# both builds, plus a valgrind memcheck of the plain build and the fleet
# tests (Ansible playbooks on a simulated fleet). Run as root: the
# end-to-end tests use private mount namespaces.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== layers: src/ folders include only downwards"
bash scripts/check-layers.sh

bash scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

echo "== plain build"
run_suite build
echo "== memcheck (valgrind) of a discovery run and a flashing run"
bash scripts/memcheck.sh build
echo "== fleet: the Ansible playbooks on a simulated fleet (uses the plain build)"
bash fleet/test.sh
echo "== sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DFCHBA_SANITIZE=ON
