#!/usr/bin/env bash
# Signed packages: make-package.sh --sign, and verify-package.sh's causes
# (run with sh, as the hosts run it), one row each, on copies of one signed
# package. Keys are made here in a temporary GNUPGHOME.
#
#   package_signing_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
make_package="$source_dir/scripts/make-package.sh"
verify="$source_dir/scripts/verify-package.sh"

work=$(mktemp -d /tmp/package-signing-test.XXXXXX)
export GNUPGHOME="$work/gnupg"
mkdir -m 0700 "$GNUPGHOME"
cleanup() {
  gpgconf --kill all >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
failed() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

new_key() {
  gpg --batch --quiet --passphrase '' --quick-gen-key "$1" ed25519 sign never 2>/dev/null
}
new_key 'Release signer <release@example.com>' && new_key 'Stranger <stranger@example.com>' || {
  echo "cannot make the test keys"
  exit 1
}
gpg --export release@example.com >"$work/trusted.gpg" 2>/dev/null
gpg --export --armor release@example.com >"$work/trusted.asc" 2>/dev/null
release_fingerprint=$(gpg --with-colons --list-keys release@example.com 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')

# The payload's executable leaves a mark if anything ever runs it.
mkdir -p "$work/payload/images"
printf '#!/bin/sh\ntouch %s/ran\n' "$work" >"$work/fchba-update"
chmod +x "$work/fchba-update"
echo '<reference/>' >"$work/payload/reference.xml"
echo 'boot image' >"$work/payload/images/boot.bin"

# ------------------------------------------------------------ make-package.sh

run_make_package() {
  bash "$make_package" "$@" >"$work/make.out" 2>&1
}

run_make_package --sign release@example.com "$work/fchba-update" "$work/signed/pkg" "$work/payload" ||
  { cat "$work/make.out"; failed "make-package.sh --sign"; }
[ -f "$work/signed/pkg/SHA256SUMS.sig" ] || failed "signed package without SHA256SUMS.sig"
tar -tzf "$work/signed/pkg.tar.gz" | grep -qx 'pkg/SHA256SUMS.sig' || failed "the archive lacks SHA256SUMS.sig"
mkdir "$work/unpacked" && tar -C "$work/unpacked" -xzf "$work/signed/pkg.tar.gz"
sh "$verify" "$work/unpacked/pkg" "$work/trusted.gpg" >/dev/null 2>&1 ||
  failed "the unpacked archive of a signed package is not trusted"

run_make_package "$work/fchba-update" "$work/unsigned/pkg" "$work/payload" || failed "make-package.sh without --sign"
[ ! -e "$work/unsigned/pkg/SHA256SUMS.sig" ] || failed "an unsigned package has SHA256SUMS.sig"

run_make_package --sign nobody@example.com "$work/fchba-update" "$work/no-key/pkg" "$work/payload"
status=$?
[ "$status" -eq 1 ] && grep -q 'no secret key nobody@example.com' "$work/make.out" ||
  failed "an unknown signing key: status $status, $(cat "$work/make.out")"
[ ! -e "$work/no-key" ] || failed "an unknown signing key left $(ls -A "$work/no-key")"

run_make_package --sign
[ "$?" -eq 2 ] || failed "--sign without a key is no usage error"

# ------------------------------------------------------------ verify-package.sh

sign_as() {
  rm -f SHA256SUMS.sig
  gpg --batch --quiet --armor --local-user "$1" --output SHA256SUMS.sig --detach-sign SHA256SUMS
}
manifest() {
  find . -type f ! -name 'SHA256SUMS*' -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum >SHA256SUMS
}

# Each mutation runs inside a fresh copy of the signed package.
mutate_none() { :; }
mutate_forged() {
  echo 'forged boot image' >images/boot.bin
  manifest
}
mutate_stranger() { sign_as stranger@example.com; }
mutate_not_detached() {
  gpg --batch --quiet --local-user release@example.com --output ../message.gpg --sign SHA256SUMS &&
    mv ../message.gpg SHA256SUMS.sig
}
mutate_no_signature() { rm SHA256SUMS.sig; }
mutate_signature_link() { mv SHA256SUMS.sig ../elsewhere.sig && ln -s ../elsewhere.sig SHA256SUMS.sig; }
mutate_no_manifest() { rm SHA256SUMS; }
mutate_empty_manifest() {
  : >SHA256SUMS
  sign_as release@example.com
}
mutate_bad_line() {
  echo 'not a checksum line' >>SHA256SUMS
  sign_as release@example.com
}
mutate_parent_name() {
  echo "$(sha256sum <reference.xml | cut -c1-64)  ../pkg/reference.xml" >>SHA256SUMS
  sign_as release@example.com
}
mutate_absolute_name() {
  echo "$(sha256sum <reference.xml | cut -c1-64)  $PWD/reference.xml" >>SHA256SUMS
  sign_as release@example.com
}
mutate_file_missing() { rm reference.xml; }
mutate_file_changed() { echo 'changed' >>images/boot.bin; }
mutate_file_link() { cp reference.xml ../reference.xml && ln -sf ../reference.xml reference.xml; }
mutate_extra_file() { echo 'echo extra' >extra.sh; }
mutate_hidden_extra() { : >images/.hidden; }
mutate_directory_link() { mv images ../images && ln -s ../images images; }
# Split at the line break, the name reads as two listed names.
mutate_line_break_name() { : >"fchba-update.8
reference.xml"; }

# name | mutation | expected status | part of the message | keyring (default trusted.gpg)
cases=(
  "signed package|none|0|trusted, signed by $release_fingerprint|"
  "payload replaced, manifest regenerated|forged|4|bad signature of SHA256SUMS|"
  "signed by a key not in the keyring|stranger|4|was not made by a key of|"
  "a signed message instead of a detached signature|not_detached|4|not a good detached signature|"
  "SHA256SUMS.sig missing|no_signature|3|SHA256SUMS.sig is missing|"
  "SHA256SUMS.sig a link|signature_link|3|SHA256SUMS.sig is missing|"
  "SHA256SUMS missing|no_manifest|5|SHA256SUMS is missing|"
  "empty SHA256SUMS, signed|empty_manifest|5|SHA256SUMS lists no file|"
  "unusable line, signed|bad_line|5|SHA256SUMS line 5 cannot be used|"
  "a name outside the package, signed|parent_name|5|line 5 names no plain file of the package: ../pkg/reference.xml|"
  "an absolute name, signed|absolute_name|5|line 5 names no plain file of the package: /|"
  "a listed file missing|file_missing|6|listed file reference.xml is missing or not a regular file|"
  "a listed file changed|file_changed|6|listed file images/boot.bin does not match its checksum|"
  "a listed file a link to the same content|file_link|6|listed file reference.xml is missing or not a regular file|"
  "an unlisted file|extra_file|7|extra.sh is not listed in SHA256SUMS|"
  "an unlisted hidden file in a subdirectory|hidden_extra|7|images/.hidden is not listed in SHA256SUMS|"
  "a directory replaced by a link|directory_link|7|images is not listed in SHA256SUMS|"
  "an unlisted name with a line break|line_break_name|7|a file whose name has a line break|"
  "armored keyring|none|1|is ASCII-armored|trusted.asc"
  "missing keyring|none|1|cannot be read|missing.gpg"
  "keyring given by a relative name|none|0|trusted, signed by|RELATIVE"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name mutation expected message keyring <<<"$row"
  case_dir="$work/cases/$mutation-$expected-${keyring:-default}"
  mkdir -p "$case_dir"
  cp -a "$work/signed/pkg" "$case_dir/pkg"
  (cd "$case_dir/pkg" && "mutate_$mutation") || { failed "$name: the mutation failed"; continue; }
  keyring_path="$work/${keyring:-trusted.gpg}"
  if [ "$keyring" = RELATIVE ]; then
    output=$(cd "$work" && sh "$verify" "$case_dir/pkg" trusted.gpg 2>&1)
  else
    output=$(sh "$verify" "$case_dir/pkg" "$keyring_path" 2>&1)
  fi
  status=$?
  if [ "$status" -ne "$expected" ] || [[ "$output" != *"$message"* ]] || [ "$(wc -l <<<"$output")" -ne 1 ]; then
    failed "$name: status $status (expected $expected), output: $output"
  fi
done

for args in "" "one" "a b c"; do
  # shellcheck disable=SC2086 # the words are the arguments
  sh "$verify" $args >/dev/null 2>&1
  status=$?
  [ "$status" -eq 2 ] || failed "arguments '$args': status $status, expected 2"
done
sh "$verify" "$work/fchba-update" "$work/trusted.gpg" >/dev/null 2>&1
[ "$?" -eq 2 ] || failed "a file as the package directory is no usage error"

[ ! -e "$work/ran" ] || failed "something ran the package's executable"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "package signing: all cases passed"
