#!/usr/bin/env bash
# Runs a command in a network namespace of its own (just a loopback interface) with a private
# /tmp/.X11-unix, so that a test which binds the host's fixed control port, or starts an X
# server, meets nothing else on this machine: neither another test nor a stray process on
# 127.0.0.1:48100. X servers listen on an abstract socket, which belongs to the network
# namespace, and on a file in /tmp/.X11-unix, which the private directory keeps apart too.
# As root the namespaces are made directly; otherwise inside a user namespace that maps this
# user to root. Where neither works, the command runs in the shared network, with a warning.
# Usage: own_network.sh COMMAND [ARG...]
set -euo pipefail

if [ "${ORVEL_OWN_NETWORK_INSIDE:-}" = 1 ]; then
  unset ORVEL_OWN_NETWORK_INSIDE
  ip link set lo up
  mount -t tmpfs -o mode=1777 orvel-x11 /tmp/.X11-unix
  exec "$@"
fi

# The mount point must exist; X servers create it with the same mode.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null || true

if [ "$(id -u)" -eq 0 ]; then
  candidates=("--net --mount" "--user --map-root-user --net --mount")
else
  candidates=("--user --map-root-user --net --mount")
fi
for flags in "${candidates[@]}"; do
  # shellcheck disable=SC2086 # the flags are words
  if unshare $flags true 2>/dev/null; then
    export ORVEL_OWN_NETWORK_INSIDE=1
    # shellcheck disable=SC2086
    exec unshare $flags -- bash "${BASH_SOURCE[0]}" "$@"
  fi
done
echo "own_network.sh: no network namespace can be made here; running in the shared network" >&2
exec "$@"
