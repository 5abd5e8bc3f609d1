#!/bin/sh
# The steps of a run on the host that need its flash lock, which the
# component holds while it flashes (flock(2) on /var/tesk/flash.lock).
#
#   fchba_host.sh begin STAGING_DIR RUN_ID LOCK_FILE PACKAGE_FILE
#     When no flash is in progress: finds the last earlier flash whose end
#     the controller never recorded, makes STAGING_DIR/runs/RUN_ID (it and
#     runs/ root's alone, mode 0700) and removes the directories of earlier
#     runs, all while holding the lock so that no flash can start from a
#     directory being removed. The latest earlier directory holding
#     PACKAGE_FILE (the package's .tar.gz), else the latest one emptied,
#     becomes RUN_ID's, without its flash's outcome, so that an unchanged
#     package is neither copied nor unpacked again. Prints one line of JSON:
#     {"in_progress": false, "changed": whether a directory was made,
#     removed or given back to root alone, "earlier": null or {"started":
#     TIME, "status": STATUS or null}}. When another process holds the lock
#     it changes nothing and prints {"in_progress": true, "changed": false,
#     "earlier": null}.
#
#   fchba_host.sh flash RUN_DIR COMMAND [ARGS...]
#     Runs COMMAND (the component), keeping RUN_DIR/started (the start time)
#     and, once it ends, RUN_DIR/status (its exit status), so that a later
#     run learns how it ended even when the controller never did. Exits
#     with COMMAND's status.
set -u

begin() {
  staging=$1
  run=$2
  lock=$3
  package=$4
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
  # No lock directory: the component never ran here. Otherwise the lock is
  # created as the component creates it, and held until this script ends.
  if [ -d "${lock%/*}" ]; then
    exec 9>>"$lock" || exit 2
    if ! flock --nonblock 9; then
      echo '{"in_progress": true, "changed": false, "earlier": null}'
      exit 0
    fi
  fi
  earlier=null
  reused=
  latest=
  changed=false
  if [ -d "$staging/runs" ]; then
    # Run ids begin with their UTC time: the last one is the latest.
    for directory in "$staging"/runs/*/; do
      directory=${directory%/}
      if [ ! -d "$directory" ] || [ "${directory##*/}" = "$run" ]; then
        continue
      fi
      if [ -f "$directory/started" ] && [ ! -e "$directory/reported" ]; then
        started=$(head -n 1 "$directory/started" | tr -cd '0-9: UTC-')
        status=$(head -n 1 "$directory/status" 2>/dev/null | tr -cd '0-9')
        earlier="{\"started\": \"$started\", \"status\": ${status:-null}}"
      fi
      if [ -f "$directory/$package" ]; then
        reused=$directory
      fi
      latest=$directory
    done
    if [ -z "$reused" ] && [ -n "$latest" ]; then
      # Nothing of this package was staged: the latest directory, emptied.
      if [ -n "$(ls -A -- "$latest")" ]; then
        find "$latest" -mindepth 1 -delete || exit 2
        changed=true
      fi
      reused=$latest
    fi
    if [ -n "$reused" ] && [ ! -e "$staging/runs/$run" ]; then
      rm -f -- "$reused/started" "$reused/status" "$reused/status.tmp" "$reused/reported" &&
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
  for directory in "$staging/runs" "$staging/runs/$run"; do
    if [ "$(stat -c '%u:%g %a' -- "$directory")" != "0:0 700" ]; then
      chown 0:0 -- "$directory" && chmod 0700 -- "$directory" || exit 2
      changed=true
    fi
  done
  echo "{\"in_progress\": false, \"changed\": $changed, \"earlier\": $earlier}"
}

flash() {
  run=$1
  shift
  date -u '+%Y-%m-%d %H:%M:%S UTC' >"$run/started" || exit 2
  "$@"
  status=$?
  echo "$status" >"$run/status.tmp" && mv -f "$run/status.tmp" "$run/status"
  exit "$status"
}

case ${1:-} in
  begin)
    [ $# -eq 5 ] || exit 2
    shift
    begin "$@"
    ;;
  flash)
    [ $# -ge 3 ] || exit 2
    shift
    flash "$@"
    ;;
  *)
    echo "usage: fchba_host.sh begin STAGING_DIR RUN_ID LOCK_FILE PACKAGE_FILE | flash RUN_DIR COMMAND [ARGS...]" >&2
    exit 2
    ;;
esac
