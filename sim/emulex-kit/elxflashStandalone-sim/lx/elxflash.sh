#!/bin/sh
# Simulated standalone flash kit script. The package directory, the parent
# of the kit directory, holds the scenario:
#   elxflash-listing.txt  printed for /q
#   elxflash-exit         exit code of /update and /f (0 when missing)
# /update and /f append their arguments, one call per line, to
# elxflash-calls.txt in the package directory.
kit_dir=$(cd "$(dirname "$0")/.." && pwd)
package_dir=$(dirname "$kit_dir")

case "$1" in
  /q)
    if [ -f "$package_dir/elxflash-listing.txt" ]; then
      cat "$package_dir/elxflash-listing.txt"
    fi
    exit 0
    ;;
  /update|/f)
    echo "$*" >> "$package_dir/elxflash-calls.txt"
    echo "elxflash: updating listed adapters ($1)"
    echo "elxflash: diagnostics on standard error" >&2
    code=0
    if [ -f "$package_dir/elxflash-exit" ]; then
      code=$(cat "$package_dir/elxflash-exit")
    fi
    case "$code" in
      ''|*[!0-9]*) code=0 ;;
    esac
    exit "$code"
    ;;
  *)
    echo "usage: elxflash.sh /q | /update | /f" >&2
    exit 2
    ;;
esac
