#!/usr/bin/env bash
# Assembles a component package: the executable, the operator's manual page
# and a vendor's payload (reference.xml, the flash tool and its images) in
# one directory with a SHA256SUMS manifest of every file, and the same
# directory as a .tar.gz beside it.
#
#   make-package.sh EXECUTABLE PACKAGE_DIR PAYLOAD_DIR [PAYLOAD_DIR...]
#
# Payload directories are copied in order, so a later one (a build tree's
# generated pieces) adds to or replaces files of an earlier one (the source
# tree's). PACKAGE_DIR must not exist yet; the archive is PACKAGE_DIR.tar.gz
# and unpacks to a directory named like PACKAGE_DIR.
set -euo pipefail

usage() { echo "usage: make-package.sh EXECUTABLE PACKAGE_DIR PAYLOAD_DIR [PAYLOAD_DIR...]" >&2; exit 2; }
[ "$#" -ge 3 ] || usage
executable=$1
package=$2
shift 2
[ -f "$executable" ] && [ -x "$executable" ] || { echo "make-package.sh: $executable is not an executable file" >&2; exit 1; }
[ ! -e "$package" ] || { echo "make-package.sh: $package exists already" >&2; exit 1; }
for payload in "$@"; do
  [ -d "$payload" ] || { echo "make-package.sh: $payload is not a directory" >&2; exit 1; }
done

source_root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$package"
for payload in "$@"; do
  cp -R "$payload"/. "$package"/
done
cp "$executable" "$package"/
manual="$source_root/docs/fchba-update.8"
if [ -f "$manual" ]; then
  cp "$manual" "$package"/
fi

# Names relative to the package directory, one "HASH  NAME" line each, in
# a stable order so that the same payload gives the same manifest.
(
  cd "$package"
  find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | while IFS= read -r name; do
    sha256sum -- "$name"
  done > SHA256SUMS
)

parent=$(cd "$(dirname "$package")" && pwd)
name=$(basename "$package")
tar -C "$parent" -czf "$parent/$name.tar.gz" "$name"
echo "$parent/$name"
echo "$parent/$name.tar.gz"
