#!/bin/sh
# Checks an unpacked component package before anything in it runs: its
# manifest SHA256SUMS carries a good detached OpenPGP signature,
# SHA256SUMS.sig, by a key of KEYRING; every file the manifest lists is a
# regular file with the listed SHA-256; and the package holds no other file
# (apart from SHA256SUMS and SHA256SUMS.sig). This is the check a host's
# update manager runs before it starts the component. It reads the package
# and runs nothing from it: POSIX shell, coreutils and gpgv only.
#
#   verify-package.sh PACKAGE_DIR KEYRING
#
# KEYRING holds the public keys of the trusted signers, as
# `gpg --export KEY... > KEYRING` writes it (not ASCII-armored).
#
# Exit status, one per cause; a failure also writes one line to standard
# error that names the cause and the file:
#   0  trusted (one line on standard output: the signing key's fingerprint)
#   1  the check cannot run: KEYRING unreadable or armored, gpgv missing
#   2  usage: wrong arguments, PACKAGE_DIR not a directory
#   3  SHA256SUMS.sig is missing
#   4  the signature is not good: SHA256SUMS or SHA256SUMS.sig was changed,
#      or no key of KEYRING made it
#   5  SHA256SUMS is missing, lists no file, or has a line that cannot be used
#   6  a listed file is missing, not a regular file, or differs
#   7  the package holds a file that SHA256SUMS does not list
set -u

me=verify-package.sh
usage() {
  echo "usage: $me PACKAGE_DIR KEYRING" >&2
  exit 2
}
fail() {
  status=$1
  shift
  printf '%s: %s: %s\n' "$me" "$package" "$*" >&2
  exit "$status"
}
# A link could point anywhere on the host, and to something else later on.
regular() {
  [ -f "$1" ] && [ ! -L "$1" ]
}

[ "$#" -eq 2 ] || usage
package=$1
keyring=$2
[ -d "$package" ] || fail 2 "not a directory"
[ -f "$keyring" ] && [ -r "$keyring" ] || fail 1 "keyring $keyring cannot be read"
# gpgv reads only binary keyrings; an armored one would look like a
# package signed by an unknown key.
case $(head -c 5 "$keyring") in
  -----) fail 1 "keyring $keyring is ASCII-armored: write it with gpg --export, without --armor" ;;
esac
command -v gpgv >/dev/null 2>&1 || fail 1 "gpgv is not installed (Debian package gpgv)"
# gpgv takes a name without a slash as one in its home directory.
case $keyring in
  /*) ;;
  *) keyring=$(pwd)/$keyring ;;
esac
cd "$package" || fail 2 "cannot enter the directory"

regular SHA256SUMS || fail 5 "SHA256SUMS is missing or not a regular file"
regular SHA256SUMS.sig || fail 3 "SHA256SUMS.sig is missing or not a regular file"

work=$(mktemp -d) || fail 1 "cannot make a temporary directory"
trap 'rm -rf "$work"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# ---- the signature: gpgv with an empty home, so only KEYRING counts
gpgv_status=$(gpgv --homedir "$work" --status-fd 1 --keyring "$keyring" \
  SHA256SUMS.sig SHA256SUMS 2>/dev/null)
gpgv_exit=$?
case $gpgv_status in
  *"[GNUPG:] VALIDSIG "*)
    signer=${gpgv_status#*"[GNUPG:] VALIDSIG "}
    signer=${signer%% *}
    ;;
  *) signer= ;;
esac
if [ "$gpgv_exit" -ne 0 ] || [ -z "$signer" ]; then
  case $gpgv_status in
    *"[GNUPG:] BADSIG "*) fail 4 "SHA256SUMS.sig is a bad signature of SHA256SUMS: one of them was changed" ;;
    *"[GNUPG:] NO_PUBKEY "*) fail 4 "SHA256SUMS.sig was not made by a key of $keyring" ;;
    *) fail 4 "SHA256SUMS.sig is not a good detached signature of SHA256SUMS by a key of $keyring" ;;
  esac
fi

# ---- the listed files: "HASH  NAME" or "HASH *NAME", as sha256sum writes
hex='[0-9a-fA-F]'
hex4=$hex$hex$hex$hex
hex16=$hex4$hex4$hex4$hex4
digest=$hex16$hex16$hex16$hex16
line_break='
'
: >"$work/listed"
number=0
while IFS= read -r line || [ -n "$line" ]; do
  number=$((number + 1))
  [ -n "$line" ] || continue
  # shellcheck disable=SC2295 # $digest is a pattern, meant to match as one
  case $line in
    $digest"  "?* | $digest" *"?*) name=${line#$digest??} ;;
    *) fail 5 "SHA256SUMS line $number cannot be used" ;;
  esac
  # Names as make-package.sh writes them: relative, inside the package,
  # each spelt one way, so that the unlisted files below are found.
  case /$name/ in
    //* | *//* | */./* | */../*) fail 5 "SHA256SUMS line $number names no plain file of the package: $name" ;;
  esac
  regular "$name" || fail 6 "listed file $name is missing or not a regular file"
  printf '%s\n' "$line" | sha256sum --check --strict --status 2>/dev/null ||
    fail 6 "listed file $name does not match its checksum"
  printf '%s\n' "$name" >>"$work/listed"
done <SHA256SUMS
[ -s "$work/listed" ] || fail 5 "SHA256SUMS lists no file"

# ---- files the manifest does not list; links, also to directories, count
# as files. Globs, unlike a listing, give every name whole.
: >"$work/found"
walk() {
  for entry in "$1"/* "$1"/.[!.]* "$1"/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    if [ -d "$entry" ] && [ ! -L "$entry" ]; then
      walk "$entry"
      continue
    fi
    entry=${entry#./}
    case $entry in
      *"$line_break"*) fail 7 "the package holds a file whose name has a line break" ;;
      SHA256SUMS | SHA256SUMS.sig) ;;
      *) printf '%s\n' "$entry" >>"$work/found" ;;
    esac
  done
}
walk .
LC_ALL=C sort -u "$work/listed" >"$work/listed.sorted"
LC_ALL=C sort "$work/found" >"$work/found.sorted"
unlisted=$(LC_ALL=C comm -23 "$work/found.sorted" "$work/listed.sorted" | head -n 1)
[ -z "$unlisted" ] || fail 7 "$unlisted is not listed in SHA256SUMS"

printf '%s: %s: trusted, signed by %s\n' "$me" "$package" "$signer"
exit 0
