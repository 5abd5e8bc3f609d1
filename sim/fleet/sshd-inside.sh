#!/bin/sh
# Runs sshd in the foreground inside a simulated host's mount namespace
# (started by `simhost run`), so that every SSH session sees that host's
# /etc, /usr/lib, /var and /sys.
#
#   sshd-inside.sh <sshd_config> <authorized_keys> <port> [<login user>]
#
# sshd needs its privilege separation directory /run/sshd, and with its
# default StrictModes it accepts an authorized_keys file only in
# directories no other user can write (not under /tmp). A tmpfs on /run,
# private to this namespace, gives both without touching the machine's /run.
#
# With a login user, the host also has that ordinary account (home in the
# private /run), allowed every command through sudo without a password. The
# account lives in the host's /etc, an overlay: the machine's /etc stays as
# it is.
set -eu
config=$1
keys=$2
port=$3
user=${4:-}
mount -t tmpfs -o mode=0755 fleet-run /run
mkdir -m 0755 /run/sshd /run/fleet-ssh
cp "$keys" /run/fleet-ssh/authorized_keys
# Readable by the login user too; a public key is no secret.
chmod 0644 /run/fleet-ssh/authorized_keys
if [ -n "$user" ]; then
  uid=60123
  if ! grep -q "^$user:" /etc/passwd; then
    echo "$user:x:$uid:$uid:fleet login with sudo:/run/fleet-home:/bin/sh" >>/etc/passwd
    echo "$user:x:$uid:" >>/etc/group
    # sudo's account check (pam_unix) needs a shadow entry; "*": no password.
    echo "$user:*:19000:0:99999:7:::" >>/etc/shadow
  fi
  mkdir -m 0700 /run/fleet-home
  chown "$uid:$uid" /run/fleet-home
  echo "$user ALL=(ALL:ALL) NOPASSWD: ALL" >/etc/sudoers.d/fleet-login
  chmod 0440 /etc/sudoers.d/fleet-login
fi
exec /usr/sbin/sshd -D -e -f "$config" -p "$port"
