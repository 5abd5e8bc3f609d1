#!/bin/sh
# Runs sshd in the foreground inside a simulated host's mount namespace
# (started by `simhost run`), so that every SSH session sees that host's
# /etc, /usr/lib, /var and /sys.
#
#   sshd-inside.sh <sshd_config> <authorized_keys> <port> <homes> [<login user>]
#
# sshd needs its privilege separation directory /run/sshd, and with its
# default StrictModes it accepts an authorized_keys file only in
# directories no other user can write (not under /tmp). A tmpfs on /run,
# private to this namespace, gives both without touching the machine's /run.
#
# The host's accounts have homes of their own, directories under <homes>
# (a directory of the fleet's, one per host, kept when its sshd restarts)
# mounted over /root and the login user's home. The machine's /root would
# otherwise be every session's: its shell start-up files would run in each
# command Ansible sends, and what a session leaves there would reach the
# machine and the other hosts.
#
# With a login user, the host also has that ordinary account (home at
# /run/fleet-home), allowed every command through sudo without a password.
# The account lives in the host's /etc, an overlay: the machine's /etc stays
# as it is.
set -eu
config=$1
keys=$2
port=$3
homes=$4
user=${5:-}
mount -t tmpfs -o mode=0755 fleet-run /run
mkdir -m 0755 /run/sshd /run/fleet-ssh
mkdir -p "$homes/root"
chmod 0700 "$homes/root"
mount --bind "$homes/root" /root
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
  mkdir -p "$homes/$user"
  chown "$uid:$uid" "$homes/$user"
  chmod 0700 "$homes/$user"
  mkdir -m 0700 /run/fleet-home
  mount --bind "$homes/$user" /run/fleet-home
  echo "$user ALL=(ALL:ALL) NOPASSWD: ALL" >/etc/sudoers.d/fleet-login
  chmod 0440 /etc/sudoers.d/fleet-login
fi
exec /usr/sbin/sshd -D -e -f "$config" -p "$port"
