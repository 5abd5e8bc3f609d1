#!/bin/sh
# The host's side of a run, each step one call: those that need its flash
# lock, which the component holds while it flashes (flock(2) on
# /var/tesk/flash.lock), and the component's runs with the log lines each
# added and the host's update history after it. The history, which the
# component keeps (/var/tesk/history.db), is the one record of how a flash
# ended: this script keeps none of its own.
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
#     .tar.gz). When NAME/EXECUTABLE is there, and CHECK_DIR, when given,
#     holds the package check that trusts it (verify-package.sh NAME
#     CHECK_DIR/trusted-signers.gpg): the self-discovery, NAME/EXECUTABLE
#     /s /d DOCUMENT run in NAME. Prints one line of JSON: {"changed":
#     whether COPIED is true (the package was new or different) or no
#     unpacked copy was there, "executable": whether NAME/EXECUTABLE is
#     there, "check": null or {"status": the check's exit status,
#     "message": its standard error, else its output, in base64},
#     "status": the discovery's exit status or null when it did not run,
#     "document": NAME/DOCUMENT in base64 or null}; after a discovery, the
#     history line and the lines the discovery added to LOG_FILE (the
#     component log, which only grows). The history line is what the
#     package's fchba-history prints with --json for the newest runs, its
#     line breaks left out, or null when it cannot be read. Exits with
#     tar's status when tar fails.
#
#   fchba_host.sh flash RUN_DIR LOG_FILE COMMAND [ARGS...]
#     Claims the flash (makes RUN_DIR/flash-claim; when a wait that gave up
#     on the flash took it first, runs nothing and exits with 125), keeps
#     RUN_DIR/log-offset (LOG_FILE's size now) for `result` and
#     RUN_DIR/flash-process (this process's id and start time) for `wait`,
#     then becomes COMMAND (the component), which records the flash in the
#     host's history.
#
#   fchba_host.sh wait RUN_DIR SECONDS [START_SECONDS]
#     Waits for the flash to start, then for its process to end: exit
#     status 0 when it ended, 1 when it still runs after SECONDS, 3 when it
#     did not start within START_SECONDS (60 when not given; the wait then
#     took its claim, so it never will).
#
#   fchba_host.sh result RUN_DIR LOG_FILE HISTORY
#     After the flash: the history line, as `prepare` prints it with HISTORY
#     the package's fchba-history, and the lines the flash added to
#     LOG_FILE.
set -u

# The newest runs of the host's history that a record carries.
HISTORY_RUNS=10
# Ansible's async wrapper starts a job within seconds, or loses it on a
# host too loaded to start it in 2.5 s: a flash not started after a minute
# never will be.
START_SECONDS=60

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
      rm -rf -- "$reused/flash-claim" "$reused/log-offset" "$reused/flash-process" "$reused/started" \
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

# Unpacks the package afresh; sets name, changed and found.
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
  found=false
  [ -f "$run/$name/$executable" ] && found=true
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
  trusted=$found
  if $found && [ -n "$checks" ]; then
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
  echo "{\"changed\": $changed, \"executable\": $found, \"check\": $check, \"status\": $status, \"document\": $data}"
  if $trusted; then
    history_line "$package_dir/fchba-history"
    log_since "$log" "$offset"
  fi
}

# A process's start time in clock ticks since boot, or nothing once it
# has ended: with its id, it names one process even when ids are reused.
process_start() {
  sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f20
}

flash() {
  run=$1
  log=$2
  shift 2
  if ! mkdir -- "$run/flash-claim" 2>/dev/null; then
    echo "fchba_host.sh: the flash was given up before it started; nothing is run" >&2
    exit 125
  fi
  log_size "$log" >"$run/log-offset" || exit 2
  # Whole or not at all, for a wait that reads it at once.
  echo "$$ $(process_start $$)" >"$run/flash-process.tmp" && mv -f -- "$run/flash-process.tmp" "$run/flash-process" ||
    exit 2
  exec "$@"
}

# Waits while a path does not exist, at most $2 tenths of a second.
await() {
  tenths=0
  while [ ! -e "$1" ]; do
    [ "$tenths" -lt "$2" ] || return 1
    sleep 0.1
    tenths=$((tenths + 1))
  done
}

wait_flash() {
  start=${3:-$START_SECONDS}
  case $2:$start in
    *[!0-9:]* | :* | *:) bad "seconds" "$2 $start" ;;
  esac
  # Only one of this wait and the flash makes the claim.
  if ! await "$1/flash-claim" $((start * 10)) && mkdir -- "$1/flash-claim" 2>/dev/null; then
    exit 3
  fi
  # The flash names its process right after its claim, unless it failed.
  await "$1/flash-process" 100 || exit 0
  read -r pid started <"$1/flash-process" || exit 2
  [ "$(process_start "$pid")" = "$started" ] || exit 0
  timeout "$2" tail --pid="$pid" --sleep-interval=0.2 -f /dev/null
  [ $? -ne 124 ] || exit 1
}

result() {
  run=$1
  log=$2
  history_line "$3"
  offset=$(head -n 1 "$run/log-offset" 2>/dev/null | tr -cd '0-9')
  log_since "$log" "${offset:-0}"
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
    [ $# -ge 4 ] || exit 2
    shift
    flash "$@"
    ;;
  wait)
    [ $# -eq 3 ] || [ $# -eq 4 ] || exit 2
    shift
    wait_flash "$@"
    ;;
  result)
    [ $# -eq 4 ] || exit 2
    shift
    result "$@"
    ;;
  *)
    echo "usage: fchba_host.sh begin STAGING_DIR RUN_ID LOCK_FILE PACKAGE_FILE [CHECK_DIR]" \
      "| prepare RUN_DIR PACKAGE_FILE EXECUTABLE COPIED LOG_FILE DOCUMENT [CHECK_DIR]" \
      "| flash RUN_DIR LOG_FILE COMMAND [ARGS...] | wait RUN_DIR SECONDS [START_SECONDS] | result RUN_DIR LOG_FILE HISTORY" >&2
    exit 2
    ;;
esac
