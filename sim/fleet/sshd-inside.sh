#!/bin/sh
# Runs sshd in the foreground inside a simulated host's mount namespace
# (started by `simhost run`), so that every SSH session sees that host's
# /etc, /usr/lib, /var and /sys.
#
#   sshd-inside.sh <sshd_config> <authorized_keys> <port>
#
# sshd needs its privilege separation directory /run/sshd, and with its
# default StrictModes it accepts an authorized_keys file only in
# directories no other user can write (not under /tmp). A tmpfs on /run,
# private to this namespace, gives both without touching the machine's /run.
set -eu
config=$1
keys=$2
port=$3
mount -t tmpfs -o mode=0755 fleet-run /run
mkdir -m 0755 /run/sshd /run/fleet-ssh
cp "$keys" /run/fleet-ssh/authorized_keys
chmod 0600 /run/fleet-ssh/authorized_keys
exec /usr/sbin/sshd -D -e -f "$config" -p "$port"
