#!/usr/bin/env bash
# Builds a throwaway high-availability PostgreSQL cluster on this machine, for
# trying failover: a pg_auto_failover monitor, a primary and a synchronous
# secondary, all in BUILD_DIR/ha:
#   <build>/ha/monitor, node1, node2   their data folders
#   <build>/ha/socket                  their Unix sockets
#   <build>/ha/*.log                   what each pg_autoctl service says
#   <build>/ha/ports                   monitor, node1 and node2 port
# Every server listens on 127.0.0.1 only, and connections are trusted, as on
# the test cluster's socket: no other machine can reach them, any user of
# this one can, which is acceptable for a cluster that holds test data only
# and is removed by stop-ha.sh. Never build an office's cluster this way.
# Settings are durable (fsync and synchronous commit on): what a failover
# keeps is what this cluster is for.
# PostgreSQL's tools refuse root: as root the cluster runs as the system user
# velmora-pg, created when missing.
#
# Usage: start-ha.sh BUILD_DIR [--port BASE] [--fast]
#   --port BASE  monitor on BASE, the nodes on BASE+1 and BASE+2 (default:
#                the first free three from 55400 on)
#   --fast       a dead primary replaced within seconds, in place of
#                pg_auto_failover's default timings (below); each start sets
#                the timings it is given
# The cluster has the database velmora, owned by the role kanri (LOGIN
# CREATEROLE), ready for velmora-admin init. Run again, it brings back a
# service that stopped and waits for the cluster as before. The last line of
# output is the URI that finds the node taking writes.
set -u

BUILD="${1:?usage: start-ha.sh BUILD_DIR [--port BASE] [--fast]}"
shift
BASE=""
FAST=""
while [ $# -gt 0 ]; do
  case "$1" in
    --port) BASE="${2:?--port needs a number}"; shift 2 ;;
    --fast) FAST=1; shift ;;
    *) echo "start-ha: unknown argument $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$BUILD"
BUILD="$(cd "$BUILD" && pwd)"
NODES=(monitor node1 node2)

say() { echo "start-ha: $*" >&2; }
. "$(dirname "$0")/lib/postgres.sh"

if ! command -v pg_autoctl >/dev/null 2>&1; then
  say "pg_auto_failover is not installed (scripts/setup.sh installs it)"
  exit 1
fi
if ! BIN="$(pg_bin initdb pg_ctl ../lib/pgautofailover.so)"; then
  say "no PostgreSQL server with the pg_auto_failover extension is installed"
  exit 1
fi

# pg_autoctl keeps its configuration and state under the XDG folders, and
# the server user has no home: keep them in the cluster's folder.
pgautoctl() {
  pg_as_owner env XDG_CONFIG_HOME="$HA/xdg/config" XDG_DATA_HOME="$HA/xdg/data" \
    XDG_RUNTIME_DIR="$HA/xdg/run" PGHOST="$SOCKET" PGUSER=postgres pg_autoctl "$@"
}

pg_ensure_owner || exit 1
# The real folder (under /tmp when the server's user cannot reach BUILD).
HA="$(pg_private_folder "$BUILD" ha)" || { say "cannot make the cluster's folder"; exit 1; }
SOCKET="$HA/socket"
pg_socket_fits "$SOCKET" || exit 1
mkdir -p "$SOCKET" "$HA/xdg"
if [ "$(id -u)" -eq 0 ]; then
  chown "$PG_RUN_AS" "$HA" "$SOCKET"
  chown -R "$PG_RUN_AS" "$HA/xdg"
fi
pg_owner_reaches "$HA" || exit 1

port_free() { ! ss -Hltn "sport = :$1" | grep -q .; }

if [ -f "$HA/ports" ]; then
  read -r PORT_MONITOR PORT1 PORT2 <"$HA/ports"
  [ -z "$BASE" ] || [ "$BASE" = "$PORT_MONITOR" ] ||
    say "the cluster in $HA keeps its ports $PORT_MONITOR-$PORT2 (stop-ha.sh removes it)"
else
  if [ -n "$BASE" ]; then
    for p in "$BASE" $((BASE + 1)) $((BASE + 2)); do
      port_free "$p" || { say "port $p is taken"; exit 1; }
    done
  else
    BASE=55400
    until port_free "$BASE" && port_free $((BASE + 1)) && port_free $((BASE + 2)); do
      BASE=$((BASE + 10))
      [ "$BASE" -lt 56400 ] || { say "no three free ports from 55400 to 56400"; exit 1; }
    done
  fi
  PORT_MONITOR=$BASE PORT1=$((BASE + 1)) PORT2=$((BASE + 2))
  echo "$PORT_MONITOR $PORT1 $PORT2" >"$HA/ports"
fi

psql_on() { # port, then psql's arguments
  local port="$1"
  shift
  pg_as_owner "$BIN/psql" -X -q -h "$SOCKET" -p "$port" -U postgres -v ON_ERROR_STOP=1 "$@"
}

# The service of each data folder runs in a process group of its own, whose
# id is kept in <name>.pid: stop-ha.sh ends exactly these groups.
running() {
  local pid
  pid="$(cat "$HA/$1.pid" 2>/dev/null)" || return 1
  [ -n "$pid" ] && kill -0 -- "-$pid" 2>/dev/null
}

start_service() { # name, then pg_autoctl's arguments
  local name="$1"
  shift
  running "$name" && return 0
  setsid bash -c 'echo $$ >"$0"; exec "${@}"' "$HA/$name.pid" \
    "${AS_OWNER[@]}" env XDG_CONFIG_HOME="$HA/xdg/config" XDG_DATA_HOME="$HA/xdg/data" \
    XDG_RUNTIME_DIR="$HA/xdg/run" PGHOST="$SOCKET" PGUSER=postgres \
    pg_autoctl "$@" >>"$HA/$name.log" 2>&1 </dev/null &
  local waited=0
  until [ -s "$HA/$name.pid" ] || [ $waited -ge 50 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
}
AS_OWNER=()
[ "$(id -u)" -eq 0 ] && AS_OWNER=(runuser -u "$PG_RUN_AS" --)

# A data folder made here first, so that its server keeps its socket in the
# build tree and its memory small; pg_autoctl adds its own settings on top,
# and a secondary gets these with its copy of the primary.
new_data_folder() {
  local data="$1"
  pg_as_owner "$BIN/initdb" -D "$data" -U postgres --auth=trust --encoding=UTF8 --no-locale \
    >"$data.initdb.log" 2>&1 || { say "initdb failed, see $data.initdb.log"; exit 1; }
  cat >>"$data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$SOCKET'
fsync = on
synchronous_commit = on
max_connections = 300
shared_buffers = 128MB
effective_cache_size = 512MB
maintenance_work_mem = 64MB
work_mem = 4MB
timezone = 'Asia/Tokyo'
CONF
}

wait_for() { # seconds, what, command...
  local seconds="$1" what="$2"
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    if [ $SECONDS -ge $deadline ]; then
      say "$what did not happen within $seconds s, see $HA/*.log"
      exit 1
    fi
    sleep 0.5
  done
}

node_state() { # the reported state of the node on port $1, from the monitor
  psql_on "$PORT_MONITOR" -d pg_auto_failover -At -c \
    "SELECT reportedstate FROM pgautofailover.node WHERE nodeport = $1 AND reportedstate = goalstate"
}
has_state() { [ "$(node_state "$1")" = "$2" ]; }
cluster_ready() {
  local s1 s2
  s1="$(node_state "$PORT1")" && s2="$(node_state "$PORT2")" || return 1
  [ "$s1 $s2" = "primary secondary" ] || [ "$s1 $s2" = "secondary primary" ]
}

ALREADY=1
for name in "${NODES[@]}"; do running "$name" || ALREADY=""; done
if [ -n "$ALREADY" ] && cluster_ready; then
  say "already running in $HA"
else
  if [ ! -f "$HA/monitor/PG_VERSION" ] || [ ! -f "$HA/monitor/postgresql-auto-failover.conf" ]; then
    rm -rf "$HA/monitor"
    new_data_folder "$HA/monitor"
    pgautoctl create monitor --pgctl "$BIN/pg_ctl" --pgdata "$HA/monitor" --pgport "$PORT_MONITOR" \
      --hostname 127.0.0.1 --listen 127.0.0.1 --auth trust --no-ssl >>"$HA/monitor.log" 2>&1 ||
      { say "the monitor could not be created, see $HA/monitor.log"; exit 1; }
  fi
  start_service monitor run --pgdata "$HA/monitor"
  wait_for 60 "the monitor's start" psql_on "$PORT_MONITOR" -d pg_auto_failover -c "SELECT 1"
  MONITOR_URI="postgres://autoctl_node@127.0.0.1:$PORT_MONITOR/pg_auto_failover?sslmode=disable"

  # The first node becomes the primary; the second is copied from it, so it
  # is made only once the first one serves.
  for n in 1 2; do
    name="node$n"
    port_var="PORT$n"
    if [ -s "$HA/xdg/config/pg_autoctl$HA/$name/pg_autoctl.cfg" ] && [ -f "$HA/$name/PG_VERSION" ]; then
      start_service "$name" run --pgdata "$HA/$name"
      continue
    fi
    rm -rf "$HA/$name"
    [ "$n" = 1 ] && new_data_folder "$HA/$name"
    start_service "$name" create postgres --pgctl "$BIN/pg_ctl" --pgdata "$HA/$name" \
      --pgport "${!port_var}" --hostname 127.0.0.1 --listen 127.0.0.1 --name "$name" \
      --monitor "$MONITOR_URI" --auth trust --no-ssl --run
    [ "$n" = 1 ] && wait_for 120 "node1's start as the only node" has_state "$PORT1" single
  done
  wait_for 300 "a primary and a secondary" cluster_ready
  say "running in $HA"
fi

# How soon a dead primary is replaced. The defaults are pg_auto_failover's
# own: the monitor checks each node every 5 s and gives a silent one up after
# 20 s, then waits 30 s for the old primary to demote itself before the
# standby takes writes. --fast shortens each step; the old primary's keeper
# is told to demote itself sooner (network_partition_timeout) than the
# monitor waits for it, so that two primaries never serve at once, and a
# standby reconnects to a restarted primary after 1 s rather than 5.
if [ -n "$FAST" ]; then
  monitor_settings="SET pgautofailover.health_check_period = 1000;
    SET pgautofailover.health_check_timeout = 1000;
    SET pgautofailover.health_check_max_retries = 1;
    SET pgautofailover.health_check_retry_delay = 500;
    SET pgautofailover.node_considered_unhealthy_timeout = 3000;
    SET pgautofailover.primary_demote_timeout = 6000;"
  node_settings="SET wal_retrieve_retry_interval = '1s';"
  partition_timeout=3
else
  monitor_settings="RESET pgautofailover.health_check_period;
    RESET pgautofailover.health_check_timeout;
    RESET pgautofailover.health_check_max_retries;
    RESET pgautofailover.health_check_retry_delay;
    RESET pgautofailover.node_considered_unhealthy_timeout;
    RESET pgautofailover.primary_demote_timeout;"
  node_settings="RESET wal_retrieve_retry_interval;"
  partition_timeout=20
fi
alter_system() { # port, settings
  local port="$1" statement
  echo "$2" | tr ';' '\n' | while read -r statement; do
    [ -n "$statement" ] && echo "ALTER SYSTEM $statement;"
  done | psql_on "$port" -d postgres >/dev/null && psql_on "$port" -d postgres -c "SELECT pg_reload_conf()" >/dev/null
}
alter_system "$PORT_MONITOR" "$monitor_settings" ||
  { say "the monitor's health checks could not be set"; exit 1; }
for name in node1 node2; do
  port_var="PORT${name#node}"
  alter_system "${!port_var}" "$node_settings" &&
    pgautoctl config set --pgdata "$HA/$name" timeout.network_partition_timeout "$partition_timeout" \
      >/dev/null && pgautoctl reload --pgdata "$HA/$name" >/dev/null 2>&1 ||
    { say "the failover settings of $name could not be set"; exit 1; }
done

# The office's database, as velmora-admin init expects it: empty, owned by
# a role that may create the users' roles. Made on whichever node now takes
# writes.
URI="postgresql://127.0.0.1:$PORT1,127.0.0.1:$PORT2/velmora?target_session_attrs=read-write"
WRITER="postgresql://127.0.0.1:$PORT1,127.0.0.1:$PORT2/postgres?target_session_attrs=read-write&user=postgres"
if ! pg_as_owner "$BIN/psql" -X -q -v ON_ERROR_STOP=1 "$WRITER" >"$HA/database.log" 2>&1 <<'SQL'; then
SELECT 'CREATE ROLE kanri LOGIN CREATEROLE'
WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kanri') \gexec
SELECT 'CREATE DATABASE velmora OWNER kanri'
WHERE NOT EXISTS (SELECT 1 FROM pg_database WHERE datname = 'velmora') \gexec
SQL
  say "the database velmora could not be made, see $HA/database.log"
  exit 1
fi
echo "$URI&user=kanri"
