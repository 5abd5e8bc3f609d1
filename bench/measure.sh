#!/usr/bin/env bash
# Measures self-discovery on one simulated host. Runs inside the host's
# namespace (started by bench/run.sh through `simhost run`), in the package
# directory.
#
#   measure.sh prepare <program> <results dir> <expected devices>
#   measure.sh sample <program> <tools dir> <results dir> <pairs>
#
# `prepare` makes one traced run, which also warms the page cache, checks
# that the document lists every adapter, and writes to <results dir>: the
# strace (trace), the shell command lines the component gave to the shell
# (commands, NUL-separated) and the counts (prepared: key=value lines).
# `sample` times <pairs> runs of the component, each followed by a replay
# of those commands alone, and appends one line per pair to samples: the
# wall time of both (us), then for the component and then for the replay
# the peak memory (kB), own CPU time and children's CPU time (us).
# <tools dir> holds the replay program and usage_report.so.
set -euo pipefail

fail() {
  echo "measure.sh: $*" >&2
  exit 1
}

# The component ends a self-discovery run with status 3.
run_component() {
  local status=0
  "$@" >/dev/null || status=$?
  [ "$status" -eq 3 ] || fail "the component exited with $status, not 3"
}

# Wall time of one command in microseconds, in the global ELAPSED.
ELAPSED=0
timed() {
  local start=${EPOCHREALTIME/./}
  "$@"
  ELAPSED=$((${EPOCHREALTIME/./} - start))
}

prepare() {
  local program=$1 results=$2 expected=$3
  local trace=$results/trace commands=$results/commands
  rm -f out.xml
  # strace -xx writes every string in hex, so the command lines decode
  # exactly.
  run_component strace -f -q -xx -s 65536 -e trace=execve,clone,clone3,fork,vfork \
    -o "$trace" "$program" /d out.xml
  local found
  found=$(grep -c '<device>' out.xml || true)
  [ "$found" -eq "$expected" ] || fail "the document lists $found devices, not $expected"

  # Every process of the run reports its exit; the component's own is not
  # counted.
  local processes=$(($(grep -c '+++ exited with' "$trace") - 1))
  local shell_call='execve\("[^"]*", \["\\x73\\x68", "\\x2d\\x63", "([^"]*)"\]'
  local line shell_commands=0
  : >"$commands"
  while IFS= read -r line; do
    if [[ "$line" =~ $shell_call ]]; then
      printf '%b\0' "${BASH_REMATCH[1]}" >>"$commands"
      shell_commands=$((shell_commands + 1))
    fi
  done <"$trace"
  printf 'processes=%s\nshell_commands=%s\n' "$processes" "$shell_commands" >"$results/prepared"
}

# The component and the replayed commands in turn, so that drift of the
# machine hits both alike. The preloaded usage_report.so reports peak
# memory and CPU time of either.
sample() {
  local program=$1 tools=$2 results=$3 pairs=$4
  local usage=$results/usage component replay i
  for ((i = 0; i < pairs; i++)); do
    rm -f "$usage"
    LD_PRELOAD=$tools/usage_report.so FCHBA_BENCH_USAGE_FILE=$usage \
      timed run_component "$program" /d out.xml
    component=$ELAPSED
    [ -s "$usage" ] || fail "no usage figures were written"
    local -a component_usage=()
    read -r -a component_usage <"$usage"
    rm -f "$usage"
    LD_PRELOAD=$tools/usage_report.so FCHBA_BENCH_USAGE_FILE=$usage \
      timed "$tools/replay" "$results/commands"
    replay=$ELAPSED
    [ -s "$usage" ] || fail "no usage figures were written"
    local -a replay_usage=()
    read -r -a replay_usage <"$usage"
    echo "$component $replay ${component_usage[*]} ${replay_usage[*]}" >>"$results/samples"
  done
}

case "${1:-}" in
  prepare)
    [ $# -eq 4 ] || fail "usage: measure.sh prepare <program> <results dir> <expected devices>"
    prepare "$2" "$3" "$4"
    ;;
  sample)
    [ $# -eq 5 ] || fail "usage: measure.sh sample <program> <tools dir> <results dir> <pairs>"
    sample "$2" "$3" "$4" "$5"
    ;;
  *) fail "usage: measure.sh prepare|sample ..." ;;
esac
