# shellcheck shell=bash
# Simulated fleet for the Ansible playbooks: each host is a simulated host
# (sim/host/simhost) with its own sshd listening on a port of 127.0.0.1,
# started inside the host's private mount namespace, where root's home and
# the login user's are the host's own (homes/NAME of the fleet directory):
# no shell start-up file of this machine runs in the host's sessions. An
# unreachable host is a closed port of 127.0.0.1. Nothing leaves this machine and nothing of its
# /etc, /var, /run or /root changes: keys, sshd configuration, Ansible's
# configuration, temporary and control directories all live in the fleet
# directory.
#
# Sourced by bash scripts, which call, in this order:
#   fleet_init DIR BUILD        a new fleet in the empty directory DIR; BUILD is
#                               the build tree (simulated libraries)
#   fleet_add_host NAME DESCRIPTION [VAR=VALUE...]
#   fleet_add_sudo_host NAME DESCRIPTION [VAR=VALUE...]
#                               a host that Ansible logs in to as an ordinary
#                               user ($FLEET_SUDO_USER) with sudo
#   fleet_add_unreachable NAME [VAR=VALUE...]
#   fleet_alias NAME INVENTORY_NAME
#                               the host NAME (also its directory's name)
#                               appears in the inventory as INVENTORY_NAME,
#                               which may be any text, e.g. "../x"
#   fleet_start                 start every sshd and write the inventory
#   fleet_stop                  stop them (safe to call more than once; call
#                               it from an EXIT trap)
# While a playbook runs:
#   fleet_kill_sessions NAME    SIGKILL to the host's SSH session processes
#                               (its sshd goes on listening)
#   fleet_stop_host NAME        the host stops answering: its sessions and
#                               its sshd end
#   fleet_start_host NAME       its sshd listens again on the same port
# Then FLEET_INVENTORY and FLEET_ANSIBLE_ENV (for `env`) serve ansible-playbook,
# and fleet_host_dir NAME gives a host's directory.

FLEET_SIM_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FLEET_SIMHOST="$FLEET_SIM_DIR/../host/simhost"
FLEET_SUDO_USER=fleetadmin

fleet_init() {
  FLEET_DIR=$(cd "$1" && pwd)
  FLEET_BUILD=$(cd "$2" && pwd)
  FLEET_NAMES=()
  FLEET_PORTS=()
  FLEET_VARS=()
  FLEET_REACHABLE=()
  FLEET_LOGINS=()
  FLEET_PIDS=()
  FLEET_ALIASES=()
  FLEET_INVENTORY="$FLEET_DIR/inventory.ini"
  mkdir -p "$FLEET_DIR/hosts" "$FLEET_DIR/homes" "$FLEET_DIR/ssh" "$FLEET_DIR/ansible/home" \
    "$FLEET_DIR/ansible/local" "$FLEET_DIR/ansible/remote" "$FLEET_DIR/ansible/cp"
  ssh-keygen -q -t ed25519 -N '' -C fleet-host -f "$FLEET_DIR/ssh/host_key"
  ssh-keygen -q -t ed25519 -N '' -C fleet-client -f "$FLEET_DIR/ssh/client_key"
  cp "$FLEET_DIR/ssh/client_key.pub" "$FLEET_DIR/ssh/authorized_keys"
  : >"$FLEET_DIR/ssh/known_hosts"
  # Root logs in by key only; sshd-inside.sh places the key file in the
  # namespace's private /run.
  cat >"$FLEET_DIR/ssh/sshd_config" <<EOF
HostKey $FLEET_DIR/ssh/host_key
ListenAddress 127.0.0.1
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
AuthorizedKeysFile /run/fleet-ssh/authorized_keys
PidFile none
MaxStartups 100
Subsystem sftp internal-sftp
EOF
  # Hosts are checked against known_hosts; nothing is learnt on the fly.
  cat >"$FLEET_DIR/ansible.cfg" <<EOF
[defaults]
inventory = $FLEET_INVENTORY
forks = 10
host_key_checking = True
retry_files_enabled = False
local_tmp = $FLEET_DIR/ansible/local
remote_tmp = $FLEET_DIR/ansible/remote
timeout = 30

[ssh_connection]
control_path_dir = $FLEET_DIR/ansible/cp
pipelining = True
ssh_args = -F /dev/null -o ControlMaster=auto -o ControlPersist=120s -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile=$FLEET_DIR/ssh/known_hosts
EOF
  FLEET_ANSIBLE_ENV=("ANSIBLE_CONFIG=$FLEET_DIR/ansible.cfg" "ANSIBLE_HOME=$FLEET_DIR/ansible/home")
}

# A loopback port that nothing listens on now, and not yet given out.
fleet_free_port() {
  local port
  while :; do
    port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    if [[ " ${FLEET_PORTS[*]} " != *" $port "* ]]; then
      echo "$port"
      return
    fi
  done
}

fleet_host_dir() {
  echo "$FLEET_DIR/hosts/$1"
}

fleet_add_host() {
  local name=$1 description=$2
  shift 2
  "$FLEET_SIMHOST" --build "$FLEET_BUILD" build "$description" "$FLEET_DIR/hosts/$name" >/dev/null
  FLEET_NAMES+=("$name")
  FLEET_PORTS+=("$(fleet_free_port)")
  FLEET_VARS+=("$*")
  FLEET_REACHABLE+=(yes)
  FLEET_LOGINS+=(root)
}

# Ansible's temporary files go to the user's home: the fleet directory is
# root's alone.
fleet_add_sudo_host() {
  local name=$1 description=$2
  shift 2
  fleet_add_host "$name" "$description" "ansible_user=$FLEET_SUDO_USER" \
    ansible_remote_tmp=/run/fleet-home/.ansible/tmp "$@" || return 1
  FLEET_LOGINS[-1]=$FLEET_SUDO_USER
}

fleet_add_unreachable() {
  local name=$1
  shift
  FLEET_NAMES+=("$name")
  FLEET_PORTS+=("$(fleet_free_port)")
  FLEET_VARS+=("$*")
  FLEET_REACHABLE+=(no)
  FLEET_LOGINS+=(root)
}

fleet_alias() {
  local index
  for index in "${!FLEET_NAMES[@]}"; do
    [ "${FLEET_NAMES[$index]}" = "$1" ] && FLEET_ALIASES[index]=$2
  done
}

fleet_index() {
  local index
  for index in "${!FLEET_NAMES[@]}"; do
    if [ "${FLEET_NAMES[$index]}" = "$1" ]; then
      echo "$index"
      return 0
    fi
  done
  echo "fleet: no host $1" >&2
  return 1
}

# The process id of the sshd listening for host number `index`. sshd
# rewrites its listener's command line ("sshd: /usr/sbin/sshd ... [listener]
# 0 of 10-100 startups"), so both forms are matched.
fleet_listener() {
  pgrep -f "^(sshd: )?/usr/sbin/sshd -D -e -f $FLEET_DIR/ssh/sshd_config -p ${FLEET_PORTS[$1]}( |\$)"
}

fleet_kill_sessions() {
  local index listener session
  index=$(fleet_index "$1") || return 1
  listener=$(fleet_listener "$index") || return 1
  for session in $(pgrep -P "$listener"); do
    kill -KILL "$session" 2>/dev/null || true
  done
}

fleet_stop_host() {
  local index pid
  index=$(fleet_index "$1") || return 1
  fleet_kill_sessions "$1" || return 1
  pid=${FLEET_PIDS[$index]}
  FLEET_REACHABLE[index]=stopped
  kill -TERM "$(fleet_listener "$index")" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

fleet_start_host() {
  local index
  index=$(fleet_index "$1") || return 1
  : >"$FLEET_DIR/hosts/$1.sshd.log"
  FLEET_REACHABLE[index]=yes
  fleet_start_sshd "$index"
  fleet_wait_ready
}

# Starts the sshd of host number `index` in the background.
fleet_start_sshd() {
  local index=$1 name=${FLEET_NAMES[$1]} login=()
  [ "${FLEET_LOGINS[$index]}" = root ] || login=("${FLEET_LOGINS[$index]}")
  "$FLEET_SIMHOST" run "$FLEET_DIR/hosts/$name" "$FLEET_SIM_DIR/sshd-inside.sh" \
    "$FLEET_DIR/ssh/sshd_config" "$FLEET_DIR/ssh/authorized_keys" "${FLEET_PORTS[$index]}" \
    "$FLEET_DIR/homes/$name" "${login[@]}" \
    >"$FLEET_DIR/hosts/$name.sshd.log" 2>&1 &
  FLEET_PIDS[index]=$!
}

# Waits until every started sshd listens; one that died (its port taken
# meanwhile) is started again on another port. Gives up after 90 s.
fleet_wait_ready() {
  local deadline=$((SECONDS + 90)) index waiting
  while :; do
    waiting=0
    for index in "${!FLEET_NAMES[@]}"; do
      [ "${FLEET_REACHABLE[$index]}" = yes ] || continue
      local log="$FLEET_DIR/hosts/${FLEET_NAMES[$index]}.sshd.log"
      if grep -q "Server listening on 127.0.0.1 port ${FLEET_PORTS[$index]}" "$log" 2>/dev/null; then
        continue
      fi
      waiting=1
      if ! kill -0 "${FLEET_PIDS[$index]}" 2>/dev/null; then
        echo "fleet: sshd of ${FLEET_NAMES[$index]} ended: $(tail -n 3 "$log")" >&2
        FLEET_PORTS[$index]=$(fleet_free_port)
        fleet_start_sshd "$index"
      fi
    done
    [ "$waiting" = 1 ] || return 0
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "fleet: sshd did not start within 90 s" >&2
      return 1
    fi
    sleep 0.2
  done
}

fleet_write_inventory() {
  local index name port
  : >"$FLEET_DIR/ssh/known_hosts"
  {
    echo "# Simulated fleet: every host is an sshd on a port of 127.0.0.1."
    echo "[fleet]"
    for index in "${!FLEET_NAMES[@]}"; do
      name=${FLEET_ALIASES[$index]:-${FLEET_NAMES[$index]}}
      port=${FLEET_PORTS[$index]}
      echo "$name ansible_host=127.0.0.1 ansible_port=$port ${FLEET_VARS[$index]}"
      echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$FLEET_DIR/ssh/host_key.pub")" >>"$FLEET_DIR/ssh/known_hosts"
    done
    echo
    echo "[fleet:vars]"
    echo "ansible_user=root"
    echo "ansible_ssh_private_key_file=$FLEET_DIR/ssh/client_key"
    echo "ansible_python_interpreter=/usr/bin/python3"
  } >"$FLEET_INVENTORY"
}

fleet_start() {
  local index
  for index in "${!FLEET_NAMES[@]}"; do
    if [ "${FLEET_REACHABLE[$index]}" = yes ]; then
      fleet_start_sshd "$index"
    fi
  done
  fleet_wait_ready || return 1
  fleet_write_inventory
}

# Runs from EXIT traps, also under `set -e`: no step may end it early.
fleet_stop() {
  local pid socket deadline
  # Ansible's persistent SSH connections first, then the servers.
  for socket in "${FLEET_DIR:-/nonexistent}"/ansible/cp/*; do
    if [ -S "$socket" ]; then
      ssh -F /dev/null -o ControlPath="$socket" -O exit fleet-host >/dev/null 2>&1 || true
    fi
  done
  for pid in "${FLEET_PIDS[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  deadline=$((SECONDS + 15))
  for pid in "${FLEET_PIDS[@]}"; do
    while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  FLEET_PIDS=()
  return 0
}
