#!/usr/bin/env bash
# Assembles a component package: the executable, the operator's manual page
# and a vendor's payload (reference.xml, the flash tool and its images) in
# one directory with a SHA256SUMS manifest of every file, and the same
# directory as a .tar.gz beside it. The component checks the manifest
# before every run, so a package damaged in transit is never flashed.
#
#   make-package.sh [--sign KEY] EXECUTABLE PACKAGE_DIR PAYLOAD_DIR [PAYLOAD_DIR...]
#
# Every package also carries the commands that serve the component on its
# host, taken from beside EXECUTABLE (a build tree), each with its manual
# page: fchba-history, the reader of the host's update history, and
# fchba-capture, the recorder of the host's adapters for a problem report.
#
# --sign KEY also writes SHA256SUMS.sig, a detached OpenPGP signature of
# SHA256SUMS made by gpg with KEY (a fingerprint, key id or address of a
# secret key in the signer's keyring; gpg-agent supplies a passphrase).
# verify-package.sh checks it against a keyring of trusted signers, so a
# forged package, whose manifest anyone could rewrite, is told apart.
#
# Payload directories are copied in order, so a later one (a build tree's
# generated pieces) adds to or replaces files of an earlier one (the source
# tree's). Symbolic links are copied as the files they point to. PACKAGE_DIR
# must not exist yet; the archive is PACKAGE_DIR.tar.gz and unpacks to a
# directory named like PACKAGE_DIR.
set -euo pipefail

fail() { echo "make-package.sh: $*" >&2; exit 1; }
usage() { echo "usage: make-package.sh [--sign KEY] EXECUTABLE PACKAGE_DIR PAYLOAD_DIR [PAYLOAD_DIR...]" >&2; exit 2; }
signing_key=
if [ "${1:-}" = --sign ]; then
  [ "$#" -ge 2 ] && [ -n "$2" ] || usage
  signing_key=$2
  shift 2
fi
[ "$#" -ge 3 ] || usage
executable=$1
package=$2
shift 2
[ -f "$executable" ] && [ -x "$executable" ] || fail "$executable is not an executable file"
[ ! -e "$package" ] || fail "$package exists already"
for payload in "$@"; do
  [ -d "$payload" ] || fail "$payload is not a directory"
done
source_root=$(cd "$(dirname "$0")/.." && pwd)
manual="$source_root/docs/fchba-update.8"
[ -f "$manual" ] || fail "$manual is missing"
# The companion commands, each NAME beside EXECUTABLE with docs/NAME.8.
companions=(fchba-history fchba-capture)
for companion in "${companions[@]}"; do
  command_path="$(dirname "$executable")/$companion"
  [ -f "$command_path" ] && [ -x "$command_path" ] || fail "$command_path is not an executable file"
  [ -f "$source_root/docs/$companion.8" ] || fail "$source_root/docs/$companion.8 is missing"
done
# A key that cannot sign is found out before anything is made.
if [ -n "$signing_key" ]; then
  command -v gpg >/dev/null || fail "gpg is not installed (Debian package gnupg)"
  gpg --batch --list-secret-keys -- "$signing_key" >/dev/null 2>&1 ||
    fail "no secret key $signing_key in the signer's keyring"
fi

mkdir -p "$package"
# Whatever goes wrong from here, no half-made package is left behind.
trap 'rm -rf "$package"' EXIT
for payload in "$@"; do
  cp -RL "$payload"/. "$package"/
done
cp "$executable" "$package"/
cp "$manual" "$package"/
for companion in "${companions[@]}"; do
  cp "$(dirname "$executable")/$companion" "$package"/
  cp "$source_root/docs/$companion.8" "$package"/
done

# Names relative to the package directory, one "HASH  NAME" line each, in
# a stable order so that the same payload gives the same manifest. A name
# with a line break or a backslash would be written escaped, which the
# component does not read: such a file stops the packaging instead.
(
  cd "$package"
  if [ -n "$(find . -name $'*\n*' -o -name '*\\*')" ]; then
    fail "a file name holds a line break or a backslash"
  fi
  find . -type f ! -path ./SHA256SUMS -printf '%P\n' | LC_ALL=C sort | while IFS= read -r name; do
    sha256sum -- "$name"
  done > SHA256SUMS
)
if [ -n "$signing_key" ]; then
  gpg --batch --quiet --armor --local-user "$signing_key" \
    --output "$package/SHA256SUMS.sig" --detach-sign "$package/SHA256SUMS" ||
    fail "gpg could not sign $package/SHA256SUMS with $signing_key"
fi

parent=$(cd "$(dirname "$package")" && pwd)
name=$(basename "$package")
tar -C "$parent" -czf "$parent/$name.tar.gz" "$name"
trap - EXIT
echo "$parent/$name"
echo "$parent/$name.tar.gz"
