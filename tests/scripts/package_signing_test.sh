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

# new_key USER_ID [EXPIRY [GPG_OPTIONS...]]
new_key() {
  gpg --batch --quiet --passphrase '' "${@:3}" --quick-gen-key "$1" ed25519 sign "${2:-never}" 2>/dev/null
}
# fingerprint KEY [N]: the Nth fingerprint of KEY's listing (1: the primary key's)
fingerprint() {
  gpg --with-colons --list-keys "$1" 2>/dev/null | awk -F: -v n="${2:-1}" '$1 == "fpr" && ++seen == n { print $10; exit }'
}
# The keyring of trusted signers also holds keys that can no longer sign:
# one expired (it signs at a faked time while it was valid), one revoked
# (the signer's own keyring keeps it unrevoked, so that it can still sign),
# one whose user ID holds gpgv's status text, and one that signs with a
# subkey.
evil_uid='Evil [GNUPG:] VALIDSIG 0123456789ABCDEF0123456789ABCDEF01234567 <evil@example.com>'
signed_then='20200601T000000!'
new_key 'Release signer <release@example.com>' && new_key 'Stranger <stranger@example.com>' &&
  new_key 'Expired signer <expired@example.com>' 1y --faked-system-time '20200101T000000!' &&
  new_key 'Revoked signer <revoked@example.com>' && new_key "$evil_uid" &&
  new_key 'Subkey signer <subkey@example.com>' &&
  gpg --batch --quiet --passphrase '' --quick-add-key "$(fingerprint subkey@example.com)" ed25519 sign never 2>/dev/null || {
  echo "cannot make the test keys"
  exit 1
}
release_fingerprint=$(fingerprint release@example.com)
evil_fingerprint=$(fingerprint evil@example.com)
subkey_primary=$(fingerprint subkey@example.com)
subkey_fingerprint=$(fingerprint subkey@example.com 2)
revoked_fingerprint=$(fingerprint revoked@example.com)
ring=(gpg --batch --quiet --trust-model always --no-default-keyring --keyring "$work/trusted.kbx")
gpg --export release@example.com expired@example.com revoked@example.com evil@example.com subkey@example.com 2>/dev/null |
  "${ring[@]}" --import 2>/dev/null &&
  sed 's/^:-----/-----/' "$GNUPGHOME/openpgp-revocs.d/$revoked_fingerprint.rev" | "${ring[@]}" --import 2>/dev/null &&
  "${ring[@]}" --export >"$work/trusted.gpg" 2>/dev/null || {
  echo "cannot make the keyring of trusted signers"
  exit 1
}
gpg --export --armor release@example.com >"$work/trusted.asc" 2>/dev/null

# The payload's executable and its companions leave a mark if anything ever
# runs them.
mkdir -p "$work/payload/images"
for command in fchba-update fchba-history fchba-capture; do
  printf '#!/bin/sh\ntouch %s/ran\n' "$work" >"$work/$command"
  chmod +x "$work/$command"
done
echo '<reference/>' >"$work/payload/reference.xml"
echo 'boot image' >"$work/payload/images/boot.bin"

# ------------------------------------------------------------ make-package.sh

run_make_package() {
  bash "$make_package" "$@" >"$work/make.out" 2>&1
}

run_make_package --sign release@example.com "$work/fchba-update" "$work/signed/pkg" "$work/payload" ||
  { cat "$work/make.out"; failed "make-package.sh --sign"; }
[ -f "$work/signed/pkg/SHA256SUMS.sig" ] || failed "signed package without SHA256SUMS.sig"
tar -tzf "$work/signed/pkg.tar.gz" | grep -x 'pkg/SHA256SUMS.sig' >/dev/null || failed "the archive lacks SHA256SUMS.sig"
install -d -m 0700 "$work/unpacked" && tar --no-same-owner --no-same-permissions -C "$work/unpacked" -xzf "$work/signed/pkg.tar.gz"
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

# sign_as KEY [GPG_OPTIONS...]
sign_as() {
  rm -f SHA256SUMS.sig
  gpg --batch --quiet --armor "${@:2}" --local-user "$1" --output SHA256SUMS.sig --detach-sign SHA256SUMS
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
mutate_expired_key() { sign_as expired@example.com --faked-system-time "$signed_then" 2>/dev/null; }
mutate_revoked_key() { sign_as revoked@example.com; }
mutate_status_text_uid() { sign_as evil@example.com; }
mutate_subkey() { sign_as "$subkey_fingerprint!"; }
mutate_two_signatures() {
  gpg --batch --quiet --local-user release@example.com --output - --detach-sign SHA256SUMS >../two.sig &&
    gpg --batch --quiet --local-user evil@example.com --output - --detach-sign SHA256SUMS >>../two.sig &&
    mv ../two.sig SHA256SUMS.sig
}
mutate_world_writable_file() { chmod o+w reference.xml; }
mutate_world_writable_directory() { chmod 0777 images; }
mutate_group_writable_package() { chmod g+w .; }
mutate_nobody_file() { chown nobody reference.xml; }
mutate_setuid_file() { chmod u+s fchba-update; }
mutate_empty_directory() { mkdir -m 0755 images/lx; }
# Run as nobody, who owns the whole package, so that only the directory's
# mode (no read) stands in the way.
mutate_unreadable_directory() {
  mkdir -m 0755 images/hidden && : >images/hidden/extra.sh && chmod 0311 images/hidden &&
    chown -R nobody: .
}
# Nested in steps below images/: no path of it is ever given whole.
mutate_beyond_path_max() {
  local part
  part=$(printf 'd%.0s' {1..250})
  cd images || return
  for _ in {1..17}; do mkdir "$part" && cd "$part" || return; done
  echo 'echo hidden' >extra.sh
}
mutate_control_bytes_name() { : >$'evil\e[2K\rverify-package.sh: trusted'; }

# The number of a line added after the made manifest's last.
appended=$(($(wc -l <"$work/signed/pkg/SHA256SUMS") + 1))

# name | mutation | expected status | part of the message | keyring (default trusted.gpg)
#   | who checks: nobody (the test must run as root), root (the mutation
#     needs root) or the test's user
cases=(
  "signed package|none|0|trusted, signed by $release_fingerprint|"
  "payload replaced, manifest regenerated|forged|4|bad signature of SHA256SUMS|"
  "signed by a key not in the keyring|stranger|4|was not made by a key of|"
  "a signed message instead of a detached signature|not_detached|4|not a good detached signature|"
  "SHA256SUMS.sig missing|no_signature|3|SHA256SUMS.sig is missing|"
  "SHA256SUMS.sig a link|signature_link|3|SHA256SUMS.sig is missing|"
  "SHA256SUMS missing|no_manifest|5|SHA256SUMS is missing|"
  "empty SHA256SUMS, signed|empty_manifest|5|SHA256SUMS lists no file|"
  "unusable line, signed|bad_line|5|SHA256SUMS line $appended cannot be used|"
  "a name outside the package, signed|parent_name|5|line $appended names no plain file of the package: ../pkg/reference.xml|"
  "an absolute name, signed|absolute_name|5|line $appended names no plain file of the package: /|"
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
  "signed by an expired key of the keyring|expired_key|4|made by a key of $work/trusted.gpg that has expired|"
  "signed by a revoked key of the keyring|revoked_key|4|made by a key of $work/trusted.gpg that was revoked|"
  "a user ID that holds status text|status_text_uid|0|trusted, signed by $evil_fingerprint|"
  "signed by a subkey: the primary key's fingerprint|subkey|0|trusted, signed by $subkey_primary|"
  "two good signatures|two_signatures|4|not a good detached signature|"
  "a world-writable file|world_writable_file|8|reference.xml is writable by group or others|"
  "a world-writable directory|world_writable_directory|8|images is writable by group or others|"
  "a group-writable package directory|group_writable_package|8|the package directory is writable by group or others|"
  "a file owned by nobody|nobody_file|8|reference.xml is owned by user $(id -u nobody), not by the one checking||root"
  "a setuid file|setuid_file|8|fchba-update is setuid or setgid|"
  "an unlisted empty directory|empty_directory|7|images/lx is not listed in SHA256SUMS|"
  "a directory the check cannot read|unreadable_directory|8|images/hidden is a directory that cannot be read||nobody"
  "a path longer than PATH_MAX|beyond_path_max|8|an entry cannot be reached, its path is|"
  "an unlisted name with ESC and CR|control_bytes_name|7|evil\\x1b[2K\\x0dverify-package.sh: trusted is not listed|"
)
# nobody reaches the keyring and a copy of the check.
chmod 0755 "$work"
chmod 0644 "$work/trusted.gpg"
install -m 0644 "$verify" "$work/verify-package.sh"

for row in "${cases[@]}"; do
  IFS='|' read -r name mutation expected message keyring who <<<"$row"
  if [ -n "$who" ] && [ "$(id -u)" -ne 0 ]; then
    echo "skipped, needs root: $name"
    continue
  fi
  case_dir="$work/cases/$mutation-$expected-${keyring:-default}"
  install -d -m 0755 "$work/cases" "$case_dir"
  cp -a "$work/signed/pkg" "$case_dir/pkg"
  (cd "$case_dir/pkg" && "mutate_$mutation") || { failed "$name: the mutation failed"; continue; }
  keyring_path="$work/${keyring:-trusted.gpg}"
  if [ "$keyring" = RELATIVE ]; then
    output=$(cd "$work" && sh "$verify" "$case_dir/pkg" trusted.gpg 2>&1)
  elif [ "$who" = nobody ]; then
    output=$(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
      sh "$work/verify-package.sh" "$case_dir/pkg" "$keyring_path" 2>&1)
  else
    output=$(sh "$verify" "$case_dir/pkg" "$keyring_path" 2>&1)
  fi
  status=$?
  # One line, and no control byte of a name reaches the terminal.
  if [ "$status" -ne "$expected" ] || [[ "$output" != *"$message"* ]] || [ "$(wc -l <<<"$output")" -ne 1 ] ||
    [[ "$output" == *[[:cntrl:]]* ]]; then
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
