#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# Only what is missing is installed, so a prepared machine starts at once.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libxml2-dev libpcre2-dev
  libgtest-dev googletest
  zip unzip util-linux findutils grep coreutils
  clang libclang-rt-14-dev
  valgrind
  strace
  groff-base man-db
  libssl-dev
  libsqlite3-dev sqlite3  # the update history; tests inspect it with the CLI
  python3  # the simulated host turns a capture into its description
  gnupg gpgv  # signing packages (gnupg), checking them on hosts (gpgv)
  libhbalinux2
  ansible-core openssh-server openssh-client
  ansible-lint yamllint
  sudo
  chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
