#!/bin/sh
# Checks an unpacked component package before anything in it runs: its
# manifest SHA256SUMS carries a good detached OpenPGP signature,
# SHA256SUMS.sig, by a key of KEYRING that is neither expired nor revoked;
# every file the manifest lists is a regular file with the listed SHA-256;
# the package holds no other file, link or directory (apart from SHA256SUMS,
# SHA256SUMS.sig and the directories that hold listed files); and no entry
# could have been changed by another user, or runs with another's rights.
# This is the check a host's update manager runs before it starts the
# component. It reads the package and runs nothing from it: POSIX shell,
# coreutils, findutils and gpgv only.
#
#   verify-package.sh PACKAGE_DIR KEYRING
#
# KEYRING holds the public keys of the trusted signers, as
# `gpg --export KEY... > KEYRING` writes it (not ASCII-armored).
#
# Exit status, one per cause; a failure also writes one line to standard
# error that names the cause and the file (each byte below 0x20, and 0x7F,
# written as \x and two lower-case hex digits):
#   0  trusted (one line on standard output: the signing key's fingerprint,
#      the primary key's where a subkey signed)
#   1  the check cannot run: KEYRING unreadable or armored, gpgv missing
#   2  usage: wrong arguments, PACKAGE_DIR not a directory
#   3  SHA256SUMS.sig is missing
#   4  the signature is not good: SHA256SUMS or SHA256SUMS.sig was changed,
#      no key of KEYRING made it, the key that made it has expired or was
#      revoked, or it is not exactly one signature
#   5  SHA256SUMS is missing, lists no file, or has a line that cannot be used
#   6  a listed file is missing, not a regular file, or differs
#   7  the package holds a file, link, directory (an empty one too) or other
#      entry that SHA256SUMS does not list, or a name with a line break
#   8  an entry is writable by group or others, setuid or setgid, or owned
#      by another user than the one checking; or an entry cannot be read or
#      reached
set -u
# Bytes, not characters: names are compared, measured and escaped byte by
# byte, whatever the caller's locale.
LC_ALL=C
export LC_ALL

me=verify-package.sh
usage() {
  echo "usage: $me PACKAGE_DIR KEYRING" >&2
  exit 2
}
# $1 with each byte below 0x20, and 0x7F, written as \x and two lower-case
# hex digits, as the component writes names: a name cannot move the cursor
# or paint a line of its own on the operator's terminal.
printable() {
  printable_rest=$1
  printable_text=
  while :; do
    case $printable_rest in
      *[[:cntrl:]]*) ;;
      *) break ;;
    esac
    printable_text=$printable_text${printable_rest%%[[:cntrl:]]*}
    printable_rest=${printable_rest#"${printable_rest%%[[:cntrl:]]*}"}
    printable_byte=${printable_rest%"${printable_rest#?}"}
    printable_rest=${printable_rest#?}
    printable_text=$printable_text$(printf '\\x%02x' "'$printable_byte")
  done
  printf '%s\n' "$printable_text$printable_rest"
}
fail() {
  status=$1
  shift
  printable "$me: $package: $*" >&2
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

# One private copy of the manifest and its signature, taken once: gpgv and
# the checks of the listed files below read the same bytes, whatever
# happens to the package's own SHA256SUMS in between.
mkdir "$work/home" || fail 1 "cannot make a temporary directory"
cat SHA256SUMS >"$work/SHA256SUMS" 2>/dev/null || fail 8 "SHA256SUMS cannot be read"
cat SHA256SUMS.sig >"$work/SHA256SUMS.sig" 2>/dev/null || fail 8 "SHA256SUMS.sig cannot be read"

# ---- the signature: gpgv with an empty home, so only KEYRING counts. Its
# status lines are read as lines: only a line that begins with "[GNUPG:] "
# is one, so a user ID that holds status text counts for nothing.
gpgv --homedir "$work/home" --status-fd 1 --keyring "$keyring" \
  "$work/SHA256SUMS.sig" "$work/SHA256SUMS" >"$work/status" 2>/dev/null
gpgv_exit=$?
good=0
valid=0
good_key=
signing_key=
signer=
withdrawn=
other=
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    "[GNUPG:] "*) ;;
    *) continue ;;
  esac
  set -f
  # shellcheck disable=SC2086 # the status line's fields, split at blanks
  set -- ${line#"[GNUPG:] "}
  set +f
  [ "$#" -gt 0 ] || continue
  case $1 in
    GOODSIG)
      good=$((good + 1))
      good_key=${2-}
      ;;
    VALIDSIG)
      valid=$((valid + 1))
      signing_key=${2-}
      # The last field, primary-key-fpr: the key, not the subkey, that signed.
      [ "$#" -eq 11 ] && signer=${11}
      ;;
    REVKEYSIG | KEYREVOKED) withdrawn=revoked ;;
    EXPKEYSIG) [ -n "$withdrawn" ] || withdrawn=expired ;;
    EXPSIG | BADSIG | ERRSIG | NO_PUBKEY)
      case $other in
        *"$1"*) ;;
        *) other="$other $1" ;;
      esac
      ;;
  esac
done <"$work/status"
case $withdrawn in
  revoked) fail 4 "SHA256SUMS.sig was made by a key of $keyring that was revoked" ;;
  expired) fail 4 "SHA256SUMS.sig was made by a key of $keyring that has expired" ;;
esac
case $other in
  *BADSIG*) fail 4 "SHA256SUMS.sig is a bad signature of SHA256SUMS: one of them was changed" ;;
  *EXPSIG*) fail 4 "SHA256SUMS.sig is a signature that has expired" ;;
  *NO_PUBKEY* | *ERRSIG*) fail 4 "SHA256SUMS.sig was not made by a key of $keyring" ;;
esac
# Exactly one good signature, its VALIDSIG by the same key, and a primary
# key's fingerprint of hex digits only.
case $signing_key in
  *[!0-9A-F]* | "") signing_key=- ;;
esac
case $signer in
  *[!0-9A-F]* | "") signer= ;;
esac
if [ "$gpgv_exit" -ne 0 ] || [ "$good" -ne 1 ] || [ "$valid" -ne 1 ] ||
  [ -z "$good_key" ] || [ -z "$signer" ]; then
  fail 4 "SHA256SUMS.sig is not a good detached signature of SHA256SUMS by a key of $keyring"
fi
case $signing_key in
  *"$good_key") ;;
  *) fail 4 "SHA256SUMS.sig is not a good detached signature of SHA256SUMS by a key of $keyring" ;;
esac

# ---- what tar can change besides the content: every entry, the package
# directory included, must be the checking user's, writable by no one else
# and neither setuid nor setgid (a link's own mode means nothing, its owner
# does), and readable and reachable by the check: an entry it cannot see
# would pass unseen. find stops at the first such entry; any error of its
# own, an entry it could not read, fails the check as well.
uid=$(id -u) || fail 1 "cannot tell the user that checks"
path_max=$(getconf PATH_MAX . 2>/dev/null) || path_max=4096
case $path_max in
  "" | *[!0-9]*) path_max=4096 ;;
esac
line_break='
'
# find ENTRIES...: find over the package into $work/found, failing with
# status 8 on any error.
scan() {
  if ! find . "$@" >"$work/found" 2>"$work/find-errors" || [ -s "$work/find-errors" ]; then
    read -r find_error <"$work/find-errors" || :
    fail 8 "an entry cannot be read or reached: ${find_error:-find failed}"
  fi
}
# A path of PATH_MAX bytes or more ("./" included) can be neither opened
# nor checked by name: such an entry fails, as one find cannot read.
scan -regextype posix-basic \
  \( -name "*$line_break*" -printf 'line-break %P\n' -quit \) -o \
  \( -type d \( ! -readable -o ! -executable \) -printf 'unreadable %P\n' -quit \) -o \
  \( -regex ".\{$path_max,\}" -printf 'long %P\n' -quit \) -o \
  \( ! -uid "$uid" -printf 'owner %U %P\n' -quit \) -o \
  \( ! -type l -perm /6000 -printf 'setid %P\n' -quit \) -o \
  \( ! -type l -perm /022 -printf 'writable %P\n' -quit \)
found=$(cat "$work/found")
if [ -n "$found" ]; then
  kind=${found%% *}
  entry=${found#* }
  case $kind in
    owner)
      owner=${entry%% *}
      entry=${entry#* }
      ;;
  esac
  entry=${entry:-the package directory}
  case $kind in
    line-break) fail 7 "the package holds a file whose name has a line break" ;;
    unreadable) fail 8 "$entry is a directory that cannot be read" ;;
    long) fail 8 "an entry cannot be reached, its path is $path_max bytes or longer: $(printf '%.100s' "$entry")..." ;;
    owner) fail 8 "$entry is owned by user $owner, not by the one checking ($uid)" ;;
    setid) fail 8 "$entry is setuid or setgid" ;;
    *) fail 8 "$entry is writable by group or others" ;;
  esac
fi

# ---- the listed files: "HASH  NAME" or "HASH *NAME", as sha256sum writes
hex='[0-9a-fA-F]'
hex4=$hex$hex$hex$hex
hex16=$hex4$hex4$hex4$hex4
digest=$hex16$hex16$hex16$hex16
# "f NAME" for each listed file, "d NAME" for each directory that holds one.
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
  # each spelt one way, so that the unlisted entries below are found.
  case /$name/ in
    //* | *//* | */./* | */../*) fail 5 "SHA256SUMS line $number names no plain file of the package: $name" ;;
  esac
  regular "$name" || fail 6 "listed file $name is missing or not a regular file"
  printf '%s\n' "$line" | sha256sum --check --strict --status 2>/dev/null ||
    fail 6 "listed file $name does not match its checksum"
  printf 'f %s\n' "$name" >>"$work/listed"
  while :; do
    case $name in
      */*) name=${name%/*} ;;
      *) break ;;
    esac
    printf 'd %s\n' "$name" >>"$work/listed"
  done
done <"$work/SHA256SUMS"
[ -s "$work/listed" ] || fail 5 "SHA256SUMS lists no file"

# ---- entries the manifest does not list: a directory only where it holds
# a listed file; a link, also to a directory, is an entry like a file and
# never stands for a directory. Names hold no line break (above).
scan -mindepth 1 \( -type d -printf 'd %P\n' \) -o \
  \( ! -path ./SHA256SUMS ! -path ./SHA256SUMS.sig -printf 'f %P\n' \)
LC_ALL=C sort -u "$work/listed" >"$work/listed.sorted"
LC_ALL=C sort "$work/found" >"$work/found.sorted"
unlisted=$(LC_ALL=C comm -23 "$work/found.sorted" "$work/listed.sorted" | head -n 1)
[ -z "$unlisted" ] || fail 7 "${unlisted#??} is not listed in SHA256SUMS"

printable "$me: $package: trusted, signed by $signer"
exit 0
