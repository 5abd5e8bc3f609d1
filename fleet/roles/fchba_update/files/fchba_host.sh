#!/bin/sh
# The host's side of a run, each step one call: those that need its flash
# lock, which the component holds while it flashes (flock(2) on
# /var/tesk/flash.lock), and the component's runs with the log lines each
# added and the host's update history after it. The history, which the
# component keeps (/var/tesk/history.db), is the one record of how a flash
# ended: the run's directory keeps only what a wait needs of the flash's
# process, its exit status included.
#
#   fchba_host.sh begin STAGING_DIR RUN_ID LOCK_FILE PACKAGE_FILE [CHECK_DIR]
#     Makes STAGING_DIR (root's alone, mode 0700) when it is missing. When
#     no flash is in progress: makes STAGING_DIR/runs/RUN_ID (it and runs/
#     root's alone, mode 0700) and removes the directories of earlier runs,
#     all while holding the lock so that no flash can start from a
#     directory being removed. The latest earlier directory holding
#     PACKAGE_FILE (the package's .tar.gz), else the latest one emptied,
#     becomes RUN_ID's, so that an unchanged package is neither copied nor
#     unpacked again. This script goes into RUN_ID's directory as
#     fchba_host.sh for the run's later steps, and CHECK_DIR, when given, is
#     made root's alone like the run's directory (the package check's
#     place). Prints one line of JSON: {"in_progress": false, "changed":
#     whether a directory was made, removed or given back to root alone}.
#     When another process holds the lock it changes nothing more and
#     prints {"in_progress": true, "changed": whether STAGING_DIR was made
#     or given back to root alone}.
#
#   fchba_host.sh prepare RUN_DIR PACKAGE_FILE EXECUTABLE COPIED LOG_FILE DOCUMENT [CHECK_DIR]
#     Everything before a flash, in one call. Unpacks RUN_DIR/PACKAGE_FILE
#     afresh in RUN_DIR, its earlier unpacked copy removed first, without
#     the archive's owners and modes (every entry root's, setuid and setgid
#     bits dropped, the umask applies), into NAME (PACKAGE_FILE without
#     .tar.gz). When NAME/EXECUTABLE is not there, says so and exits with
#     1. When CHECK_DIR, when given, holds the package check that trusts it
#     (verify-package.sh NAME CHECK_DIR/trusted-signers.gpg): the
#     self-discovery, NAME/EXECUTABLE /s /d DOCUMENT run in NAME. Prints one
#     line of JSON: {"changed": whether COPIED is true (the package was new
#     or different) or no unpacked copy was there, "check": null or
#     {"status": the check's exit status,
#     "message": its standard error, else its output, in base64},
#     "status": the discovery's exit status or null when it did not run,
#     "document": NAME/DOCUMENT in base64 or null}; after a discovery, the
#     history line and the lines the discovery added to LOG_FILE (the
#     component log, which only grows). The history line is what the
#     package's fchba-history prints with --json for the newest runs, its
#     line breaks left out, or null when it cannot be read. Exits with
#     tar's status when tar fails.
#
#   fchba_host.sh flash RUN_DIR LOG_FILE SECONDS HISTORY COMMAND [ARGS...]
#     Starts COMMAND (the component, which records the flash in the host's
#     history) in a session of its own, detached from this call and from
#     the connection that made it, then waits for it as `wait` does. Keeps
#     RUN_DIR/log-offset (LOG_FILE's size before the flash) and
#     RUN_DIR/flash-process (the id and start time of the process that runs
#     COMMAND and then keeps its exit status in RUN_DIR/flash-exit). A run
#     flashes once: when RUN_DIR holds a flash already, runs nothing and
#     exits with 125.
#
#   fchba_host.sh wait RUN_DIR SECONDS LOG_FILE HISTORY
#     Waits at most SECONDS for the flash to end. Prints one line of JSON:
#     {"finished": true, "status": the flash's exit status} when it ended,
#     then the history line, as `prepare` prints it with HISTORY the
#     package's fchba-history, and the lines the flash added to LOG_FILE;
#     {"finished": false} when it still runs; {"finished": false,
#     "reason": why its end cannot be learnt} when it ended without leaving
#     its exit status (killed, or the host restarted) or never started.
set -u

# The newest runs of the host's history that a record carries.
HISTORY_RUNS=10

# Makes a directory root's with mode 0700 when it is not; a change then.
root_alone() {
  if [ "$(stat -c '%u:%g %a' -- "$1")" != "0:0 700" ]; then
    chown 0:0 -- "$1" && chmod 0700 -- "$1" || exit 2
    changed=true
  fi
}

# The lines added to a log past OFFSET bytes; none when it cannot be read.
log_since() {
  tail --bytes=+$(($2 + 1)) -- "$1" 2>/dev/null
  return 0
}

log_size() {
  stat -c %s -- "$1" 2>/dev/null || echo 0
}

# fchba-history's JSON as one line; its line breaks fall only between
# tokens. null when the command is missing, fails or prints no listing.
history_line() {
  listing=$("$1" --json --last "$HISTORY_RUNS" 2>/dev/null) && listing=$(printf '%s' "$listing" | tr -d '\n') ||
    listing=
  case $listing in
    '{"format": "fchba-history", '*'}') printf '%s\n' "$listing" ;;
    *) echo null ;;
  esac
}

begin() {
  staging=$1
  run=$2
  lock=$3
  package=$4
  check=${5:-}
  case $run in
    '' | *[!A-Za-z0-9-]*)
      echo "fchba_host.sh: bad run id: $run" >&2
      exit 2
      ;;
  esac
  case $package in
    '' | .* | */*)
      echo "fchba_host.sh: bad package file name: $package" >&2
      exit 2
      ;;
  esac
  changed=false
  if [ ! -d "$staging" ]; then
    mkdir -p -- "$staging" || exit 2
    changed=true
  fi
  root_alone "$staging"
  # No lock directory: the component never ran here. Otherwise the lock is
  # created as the component creates it, and held until this script ends.
  if [ -d "${lock%/*}" ]; then
    exec 9>>"$lock" || exit 2
    if ! flock --nonblock 9; then
      echo "{\"in_progress\": true, \"changed\": $changed}"
      exit 0
    fi
  fi
  reused=
  latest=
  if [ -d "$staging/runs" ]; then
    # Run ids begin with their UTC time: the last one is the latest.
    for directory in "$staging"/runs/*/; do
      directory=${directory%/}
      if [ ! -d "$directory" ] || [ "${directory##*/}" = "$run" ]; then
        continue
      fi
      if [ -f "$directory/$package" ]; then
        reused=$directory
      fi
      latest=$directory
    done
    if [ -z "$reused" ] && [ -n "$latest" ]; then
      # Nothing of this package was staged: the latest directory, emptied.
      # The copy of this script it holds is the role's tool, not the host's.
      rm -f -- "$latest/fchba_host.sh" || exit 2
      if [ -n "$(ls -A -- "$latest")" ]; then
        find "$latest" -mindepth 1 -delete || exit 2
        changed=true
      fi
      reused=$latest
    fi
    if [ -n "$reused" ] && [ ! -e "$staging/runs/$run" ]; then
      # The earlier flash's log offset and process, and the marks earlier
      # versions of this script kept of its outcome, are not this run's.
      rm -rf -- "$reused/flash-claim" "$reused/log-offset" "$reused/flash-process" "$reused/flash-exit" \
        "$reused/flash-exit.tmp" "$reused/started" \
        "$reused/status" "$reused/status.tmp" "$reused/reported" "$reused/reported.tmp" &&
        mv -- "$reused" "$staging/runs/$run" || exit 2
    fi
    for directory in "$staging"/runs/*/; do
      directory=${directory%/}
      if [ ! -d "$directory" ] || [ "${directory##*/}" = "$run" ]; then
        continue
      fi
      rm -rf -- "$directory" || exit 2
      changed=true
    done
  fi
  if [ ! -d "$staging/runs" ]; then
    mkdir -m 0700 "$staging/runs" || exit 2
  fi
  if [ ! -d "$staging/runs/$run" ]; then
    mkdir -m 0700 "$staging/runs/$run" || exit 2
    changed=true
  fi
  # Root's alone, however they came to be: the component runs from here.
  root_alone "$staging/runs"
  root_alone "$staging/runs/$run"
  if [ -n "$check" ]; then
    if [ ! -d "$check" ]; then
      mkdir -m 0700 -- "$check" || exit 2
      changed=true
    fi
    root_alone "$check"
  fi
  # The run's own copy of this script: the role's tool, not a change.
  cp -- "$0" "$staging/runs/$run/fchba_host.sh" && chmod 0700 -- "$staging/runs/$run/fchba_host.sh" || exit 2
  echo "{\"in_progress\": false, \"changed\": $changed}"
}

# Unpacks the package afresh, which must hold the executable; sets name and
# changed.
unpack() {
  run=$1
  package=$2
  executable=$3
  case $4 in
    true | false) changed=$4 ;;
    *) bad "copied flag" "$4" ;;
  esac
  case $package in
    '' | .* | */* | *[!A-Za-z0-9._+-]*) bad "package file name" "$package" ;;
  esac
  case $executable in
    '' | .* | */*) bad "executable" "$executable" ;;
  esac
  name=${package%.tar.gz}
  [ -e "$run/$name" ] || changed=true
  rm -rf -- "${run:?}/$name" || exit 2
  tar -C "$run" -xzf "$run/$package" --no-same-owner --no-same-permissions || exit
  if [ ! -f "$run/$name/$executable" ]; then
    echo "$package does not unpack to $name/$executable" >&2
    exit 1
  fi
}

bad() {
  echo "fchba_host.sh: bad $1: $2" >&2
  exit 2
}

# The host's own check of its copy; sets trusted and check (JSON).
check_package() {
  message=$(sh "$2/verify-package.sh" "$1" "$2/trusted-signers.gpg" 2>"$run/check.err")
  status=$?
  [ -s "$run/check.err" ] && message=$(cat -- "$run/check.err")
  rm -f -- "$run/check.err"
  check="{\"status\": $status, \"message\": \"$(printf '%s' "$message" | base64 -w 0)\"}"
  trusted=false
  [ "$status" -eq 0 ] && trusted=true
}

prepare() {
  log=$5
  document=$6
  checks=${7:-}
  case $document in
    '' | .* | */*) bad "document" "$document" ;;
  esac
  unpack "$1" "$2" "$3" "$4"
  package_dir=$run/$name
  check=null
  trusted=true
  if [ -n "$checks" ]; then
    check_package "$package_dir" "$checks"
  fi
  status=null
  data=null
  if $trusted; then
    offset=$(log_size "$log")
    (cd -- "$package_dir" && exec "./$3" /s /d "$document") >/dev/null 2>&1
    status=$?
    if [ -f "$package_dir/$document" ] && [ ! -L "$package_dir/$document" ]; then
      data="\"$(base64 -w 0 <"$package_dir/$document")\""
    fi
  fi
  echo "{\"changed\": $changed, \"check\": $check, \"status\": $status, \"document\": $data}"
  if $trusted; then
    history_line "$package_dir/fchba-history"
    log_since "$log" "$offset"
  fi
}

# A process's state and start time (clock ticks since boot; with its id,
# it names one process even when ids are reused), read by the shell alone
# as the wait asks often; fails once the process is gone.
process_stat() {
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  # shellcheck disable=SC2086 # the fields after the command's name
  set -- ${stat##*) }
  state=$1
  start_time=${20}
}

flash() {
  run=$1
  log=$2
  seconds=$3
  history=$4
  shift 4
  case $seconds in
    '' | *[!0-9]*) bad "seconds" "$seconds" ;;
  esac
  if ! mkdir -- "$run/flash-claim" 2>/dev/null; then
    echo "fchba_host.sh: this run's flash was started already; nothing is run" >&2
    exit 125
  fi
  log_size "$log" >"$run/log-offset" || exit 2
  # setsid without a fork (a background job of a non-interactive shell
  # leads no process group): $! is the process that runs the flash.
  setsid sh "$0" detached "$run" "$@" </dev/null >/dev/null 2>&1 &
  pid=$!
  # Whole or not at all, for a wait that reads it at once.
  process_stat "$pid"
  echo "$pid ${start_time:-}" >"$run/flash-process.tmp" &&
    mv -f -- "$run/flash-process.tmp" "$run/flash-process" || exit 2
  wait_flash "$run" "$seconds" "$log" "$history"
}

# The flash's own process: the component, then its exit status kept for
# `wait`, whole or not at all.
detached() {
  run=$1
  shift
  "$@"
  echo $? >"$run/flash-exit.tmp" && mv -f -- "$run/flash-exit.tmp" "$run/flash-exit"
}

# Whether the process named by id and start time still runs; an ended
# process that nobody reaped (a zombie) has ended.
running() {
  process_stat "$1" && [ "$state" != Z ] && [ "$start_time" = "$2" ]
}

wait_flash() {
  run=$1
  case $2 in
    '' | *[!0-9]*) bad "seconds" "$2" ;;
  esac
  if ! read -r pid started 2>/dev/null <"$run/flash-process"; then
    echo '{"finished": false, "reason": "no flash was started in the run'"'"'s directory"}'
    return
  fi
  # Often at first, as most flashes end within seconds here and a
  # controller waits for the whole batch; every second after half a minute.
  tenths=0
  while [ ! -e "$run/flash-exit" ] && running "$pid" "$started"; do
    if [ "$tenths" -ge $(($2 * 10)) ]; then
      echo '{"finished": false}'
      return
    fi
    if [ "$tenths" -lt 300 ]; then
      sleep 0.2
      tenths=$((tenths + 2))
    else
      sleep 1
      tenths=$((tenths + 10))
    fi
  done
  status=$(tr -cd '0-9' 2>/dev/null <"$run/flash-exit")
  if [ -z "$status" ]; then
    echo '{"finished": false, "reason": "its process ended without its exit status (killed, or the host restarted)"}'
    return
  fi
  echo "{\"finished\": true, \"status\": $status}"
  history_line "$4"
  offset=$(head -n 1 "$run/log-offset" 2>/dev/null | tr -cd '0-9')
  log_since "$3" "${offset:-0}"
}

case ${1:-} in
  begin)
    [ $# -eq 5 ] || [ $# -eq 6 ] || exit 2
    shift
    begin "$@"
    ;;
  prepare)
    [ $# -eq 7 ] || [ $# -eq 8 ] || exit 2
    shift
    prepare "$@"
    ;;
  flash)
    [ $# -ge 6 ] || exit 2
    shift
    flash "$@"
    ;;
  detached)
    [ $# -ge 3 ] || exit 2
    shift
    detached "$@"
    ;;
  wait)
    [ $# -eq 5 ] || exit 2
    shift
    wait_flash "$@"
    ;;
  *)
    echo "usage: fchba_host.sh begin STAGING_DIR RUN_ID LOCK_FILE PACKAGE_FILE [CHECK_DIR]" \
      "| prepare RUN_DIR PACKAGE_FILE EXECUTABLE COPIED LOG_FILE DOCUMENT [CHECK_DIR]" \
      "| flash RUN_DIR LOG_FILE SECONDS HISTORY COMMAND [ARGS...] | wait RUN_DIR SECONDS LOG_FILE HISTORY" >&2
    exit 2
    ;;
esac
