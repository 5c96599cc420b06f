#!/usr/bin/env bash
# Kills the current primary of the start-ha.sh cluster the hard way: SIGKILL
# to its postmaster, as a crash would. Prints the node, its port and the
# moment of the kill (seconds since the epoch), and keeps that moment for
# ha-wait-primary.sh. With --node, kills the node's pg_autoctl first, so that
# nothing restarts the server there: a machine that died.
#
# Usage: ha-failover-check.sh BUILD_DIR [--node]
set -u
BUILD="${1:?usage: ha-failover-check.sh BUILD_DIR [--node]}"
HA="$(cd "$BUILD" && pwd)/ha"
. "$(dirname "$0")/ha-lib.sh"

read -r name port < <(ha_primary) || { echo "ha-failover-check: no primary now" >&2; exit 1; }
pid="$(head -n 1 "$HA/$name/postmaster.pid" 2>/dev/null)"
[ -n "$pid" ] || { echo "ha-failover-check: $name has no postmaster.pid" >&2; exit 1; }
if [ "${2:-}" = "--node" ]; then
  # pg_autoctl's services are the process group start-ha.sh started for
  # the node; the server left behind is killed next, so none of it remains.
  group="$(cat "$HA/$name.pid" 2>/dev/null)"
  [ -n "$group" ] && for p in $(pgrep -g "$group"); do
    [ "$p" = "$pid" ] || kill -KILL "$p" 2>/dev/null
  done
fi
at="$(ha_now)"
kill -KILL "$pid" || exit 1
echo "$name $port $at" >"$HA/last-kill"
echo "killed $name (127.0.0.1:$port, postmaster $pid) at $at"
