#!/usr/bin/env bash
# Waits until the start-ha.sh cluster takes writes again, and prints the node
# that does and, after ha-failover-check.sh, the seconds since its kill.
# "Takes writes" means: a row was committed through the multi-host URI, on
# the node the monitor reports as primary (a killed primary restarted by its
# own pg_autoctl may take connections for a moment before it is demoted).
#
# Usage: ha-wait-primary.sh BUILD_DIR [TIMEOUT_SECONDS]   (default 120)
set -u
BUILD="${1:?usage: ha-wait-primary.sh BUILD_DIR [TIMEOUT_SECONDS]}"
TIMEOUT="${2:-120}"
HA="$(cd "$BUILD" && pwd)/ha"
. "$(dirname "$0")/ha-lib.sh"

URI="postgresql://127.0.0.1:$PORT1,127.0.0.1:$PORT2/postgres?target_session_attrs=read-write&user=postgres&connect_timeout=2"
# A commit waits for the synchronous standby; psql is stopped after ten
# seconds rather than cancelled by the server, since a cancelled wait would
# still report the commit as done.
write() {
  timeout -s KILL 10 "$PSQL" -X -q -At -v ON_ERROR_STOP=1 "$URI" -c \
    "CREATE TABLE IF NOT EXISTS ha_probe (at timestamptz NOT NULL)" -c \
    "INSERT INTO ha_probe VALUES (now()) RETURNING inet_server_port()" 2>/dev/null
}

deadline=$((SECONDS + TIMEOUT))
while :; do
  port="$(write)" && primary="$(ha_primary)" && [ "${primary#* }" = "$port" ] && break
  if [ $SECONDS -ge $deadline ]; then
    echo "ha-wait-primary: no node took a write within $TIMEOUT s" >&2
    exit 1
  fi
  sleep 0.2
done
at="$(ha_now)"
line="primary ${primary% *} (127.0.0.1:$port)"
if [ -f "$HA/last-kill" ]; then
  read -r killed _ killed_at <"$HA/last-kill"
  rm -f "$HA/last-kill"
  if [ "$killed" = "${primary% *}" ]; then
    line="$line, the same node restarted,"
  fi
  line="$line writes $(ha_since "$killed_at" "$at") s after the kill of $killed"
fi
echo "$line"
