#!/usr/bin/env bash
# Stops the cluster that start-ha.sh built in BUILD_DIR and removes it.
# Every pg_autoctl service start-ha.sh started runs in a process group of its
# own (BUILD_DIR/ha/<name>.pid), its servers included: each group is asked to
# stop, and what is left of it after 30 seconds is killed. Exits 0 when
# nothing runs there.
set -u
BUILD="${1:?usage: stop-ha.sh BUILD_DIR}"
[ -d "$BUILD/ha" ] || exit 0
HA="$(cd "$BUILD/ha" && pwd -P)"
NODES=(node1 node2 monitor)
. "$(dirname "$0")/lib/postgres.sh"

alive() { kill -0 -- "-$1" 2>/dev/null; }

groups=()
for name in "${NODES[@]}"; do
  pid="$(cat "$HA/$name.pid" 2>/dev/null)" || continue
  [ -n "$pid" ] && alive "$pid" || continue
  groups+=("$pid")
  # SIGTERM to pg_autoctl stops its server fast (pg_ctl -m fast).
  kill -TERM -- "$pid" 2>/dev/null || kill -TERM -- "-$pid" 2>/dev/null
done

deadline=$((SECONDS + 30))
for pid in "${groups[@]}"; do
  while alive "$pid" && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
  if alive "$pid"; then
    echo "stop-ha: process group $pid did not stop, killing it" >&2
    kill -KILL -- "-$pid" 2>/dev/null
  fi
done

# A server left without its pg_autoctl (one started by hand, say) is
# stopped through its own pid file.
for name in "${NODES[@]}"; do
  [ -f "$HA/$name/postmaster.pid" ] || continue
  BIN="$(pg_bin pg_ctl)" &&
    pg_as_owner "$BIN/pg_ctl" -D "$HA/$name" -m immediate -w stop >/dev/null 2>&1
done
rm -rf "$HA"
pg_remove_private_folder "$BUILD" ha
