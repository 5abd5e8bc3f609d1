#!/bin/sh
# Simulated standalone flash kit script. The package directory, the parent
# of the kit directory, holds the scenario:
#   elxflash-listing.txt  printed for /q
#   elxflash-exit         exit code of /update and /f (0 when missing)
#   elxflash-delay        makes /update and /f slow: they first write
#                         their process id to elxflash-started, then wait the number of seconds
#                         the file holds or, when it holds the word "hold",
#                         until the file is removed (two minutes at most)
# /update and /f append their arguments, one call per line, to
# elxflash-calls.txt in the package directory, and the state of the kit's
# image (inode, change time, size and digest) as they begin and as they
# end to elxflash-image.txt: the two lines differ when anything replaced
# the image while it was being flashed.
kit_dir=$(cd "$(dirname "$0")/.." && pwd)
package_dir=$(dirname "$kit_dir")
image="$kit_dir/lx/firmware.grp"

image_state() {
  echo "$1 $(stat -c '%i %z %s' "$image") $(sha256sum < "$image")" >> "$package_dir/elxflash-image.txt"
}

case "$1" in
  /q)
    if [ -f "$package_dir/elxflash-listing.txt" ]; then
      cat "$package_dir/elxflash-listing.txt"
    fi
    exit 0
    ;;
  /update|/f)
    image_state begin
    if [ -f "$package_dir/elxflash-delay" ]; then
      echo $$ >"$package_dir/elxflash-started.tmp" && mv "$package_dir/elxflash-started.tmp" "$package_dir/elxflash-started"
      delay=$(cat "$package_dir/elxflash-delay")
      if [ "$delay" = hold ]; then
        tenths=0
        while [ -f "$package_dir/elxflash-delay" ] && [ "$tenths" -lt 1200 ]; do
          sleep 0.1
          tenths=$((tenths + 1))
        done
      else
        sleep "$delay"
      fi
    fi
    image_state end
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
