#!/usr/bin/env bash
# Checks that the folders under src/ include only downwards, then builds
# the project twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every unit and end-to-end test in
# both builds, plus a valgrind memcheck of the plain build and the fleet
# tests (Ansible playbooks on a simulated fleet). Run as root: the
# end-to-end tests use private mount namespaces.
#
# The layers and the plain build run first, their output straight to the
# console. Then two lanes run side by side: the fleet tests, which mostly
# wait on SSH and Ansible, and, at the lowest priority, the sanitizer build
# with its tests followed by the memcheck. Each phase of a lane writes to a log of its own, printed
# whole when the phase ends; meanwhile a line every minute says what runs
# and how far it is. Every phase ends with its time, and the summary lists
# them all. The exit status is 1 when any phase failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

bash scripts/install-deps.sh || exit 1

jobs=$(nproc)
LOGS=$(mktemp -d /tmp/fchba-test.XXXXXX)
mkdir "$LOGS/running" "$LOGS/results"
# Output of the lanes and of the progress line goes to the console one
# piece at a time, never mixed.
CONSOLE_LOCK=$LOGS/console.lock
: >"$CONSOLE_LOCK"

minutes() {
  printf '%d min %02d s' $(($1 / 60)) $(($1 % 60))
}

# record NUMBER NAME STATUS SECONDS: the phase's line of the summary.
record() {
  local outcome=PASS
  [ "$3" -eq 0 ] || outcome=FAIL
  printf '%s  %s  %s\n' "$outcome" "$(minutes "$4")" "$2" >"$LOGS/results/$1"
  echo "-- $outcome in $(minutes "$4"): $2"
}

# phase NUMBER NAME COMMAND...: in the foreground, output to the console.
phase() {
  local number=$1 name=$2 started=$SECONDS status
  shift 2
  echo "== $name"
  "$@"
  status=$?
  record "$number" "$name" "$status" $((SECONDS - started))
  return "$status"
}

# lane_phase NUMBER NAME COMMAND...: in a lane; the output goes to the
# phase's log, shown whole with its outcome when the phase ends.
lane_phase() {
  local number=$1 name=$2 started=$SECONDS status log=$LOGS/$1.log
  shift 2
  printf '%s\n%s\n%s\n' "$SECONDS" "$name" "$log" >"$LOGS/running/$number"
  "$@" >"$log" 2>&1
  status=$?
  rm -f "$LOGS/running/$number"
  {
    flock 9
    echo "== $name"
    cat "$log"
    record "$number" "$name" "$status" $((SECONDS - started))
  } 9>"$CONSOLE_LOCK"
  return "$status"
}

# Every minute while the lanes run: each running phase, its time so far
# and the last line of its log.
ticker() {
  local pause file started name log last
  trap '[ -z "${pause:-}" ] || kill "$pause" 2>/dev/null; exit 0' TERM
  while :; do
    sleep 60 &
    pause=$!
    wait "$pause"
    pause=
    for file in "$LOGS"/running/*; do
      [ -f "$file" ] || continue
      { read -r started && read -r name && read -r log; } <"$file" || continue
      last=$(tail -n 1 "$log" 2>/dev/null | cut -c 1-160)
      {
        flock 9
        echo "   .. $(minutes $((SECONDS - started))) into \"$name\"${last:+: $last}"
      } 9>"$CONSOLE_LOCK"
    done
  done
}

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null &&
    cmake --build "$dir" -j "$jobs" &&
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

sanitizer_suite() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-asan -DFCHBA_SANITIZE=ON
}

phase 1 "layers: src/ folders include only downwards" bash scripts/check-layers.sh
if phase 2 "plain build and its tests" run_suite build; then
  plain_built=yes
else
  plain_built=
fi

ticker &
ticker=$!
trap 'kill -TERM "$ticker" 2>/dev/null' EXIT
lanes=()
# The fleet tests and the memcheck need the plain build.
if [ -n "$plain_built" ]; then
  lane_phase 4 "fleet: the Ansible playbooks on a simulated fleet (uses the plain build)" \
    bash fleet/test.sh &
  lanes+=($!)
fi
{
  # At the lowest priority: the fleet lane waits on its hosts and its
  # playbooks' timeouts run meanwhile, while the compiler only takes a
  # little longer.
  renice -n 19 -p "$BASHPID" >/dev/null
  lane_phase 5 "sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) and its tests" \
    sanitizer_suite
  if [ -n "$plain_built" ]; then
    lane_phase 3 "memcheck (valgrind) of a discovery run and a flashing run" bash scripts/memcheck.sh build
  fi
} &
lanes+=($!)
wait "${lanes[@]}"
kill -TERM "$ticker" 2>/dev/null
wait "$ticker" 2>/dev/null

echo
echo "== summary ($(minutes "$SECONDS") in all)"
cat "$LOGS"/results/*
failed=$(grep -c '^FAIL' "$LOGS"/results/* | awk -F: '{ n += $NF } END { print n + 0 }')
[ -n "$plain_built" ] || echo "FAIL  the fleet tests and the memcheck did not run: the plain build failed"
rm -rf "$LOGS"
if [ "$failed" -ne 0 ] || [ -z "$plain_built" ]; then
  echo "tests: FAILED"
  exit 1
fi
echo "tests: all passed"
