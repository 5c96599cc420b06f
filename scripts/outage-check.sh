#!/usr/bin/env bash
# The office through an outage: the load test (20 client processes) runs while
# the server is taken away, and afterwards every write a client was told
# succeeded must be there exactly once, none it was told failed, and STOCK
# must equal the confirmed receipts. Prints the writes acknowledged, lost and
# doubled, and how soon the first and every client wrote again.
#
# Usage: outage-check.sh BUILD_DIR failover|hang|restart
#   failover  a standby cluster (start-ha.sh --fast) whose primary machine
#             dies mid-run (ha-failover-check.sh --node); removed afterwards
#   hang      the same cluster, whose primary machine hangs mid-run instead:
#             its server and its pg_autoctl stopped (SIGSTOP), so that its
#             system still takes connections and acknowledges bytes but
#             nothing answers; woken only to be removed at the end
#   restart   the test cluster (start-postgres.sh) restarted mid-run with
#             pg_ctl restart -m immediate
# Exits 1 when an invariant fails or the cluster cannot be had.
set -u
BUILD="${1:?usage: outage-check.sh BUILD_DIR failover|hang|restart}"
MODE="${2:?usage: outage-check.sh BUILD_DIR failover|hang|restart}"
BUILD="$(cd "$BUILD" && pwd)"
HERE="$(cd "$(dirname "$0")" && pwd)"

# The hang itself, run by the load test mid-run: the primary's postmaster,
# every process of its server and its pg_autoctl services (the process group
# start-ha.sh started) stopped, their IDs kept for the wake at the end.
if [ "$MODE" = "--hang-primary" ]; then
  HA="$BUILD/ha"
  . "$HERE/ha-lib.sh"
  read -r name port < <(ha_primary) || { echo "outage-check: no primary now" >&2; exit 1; }
  postmaster="$(head -n 1 "$HA/$name/postmaster.pid" 2>/dev/null)"
  [ -n "$postmaster" ] || { echo "outage-check: $name has no postmaster.pid" >&2; exit 1; }
  group="$(cat "$HA/$name.pid" 2>/dev/null)"
  pids="$postmaster $(pgrep -P "$postmaster" | tr '\n' ' ') $([ -n "$group" ] && pgrep -g "$group" | tr '\n' ' ')"
  echo "$pids" >"$HA/hung"
  # shellcheck disable=SC2086
  kill -STOP $pids
  echo "hung $name (127.0.0.1:$port): $(echo $pids | wc -w) processes stopped"
  exit 0
fi
LOAD="$BUILD/bin/velmora_load"
[ -x "$LOAD" ] || { echo "outage-check: no $LOAD (build with -DVELMORA_BUILD_BENCH=ON)" >&2; exit 1; }

BIN=""
for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
  [ -x "$dir/pg_ctl" ] && { BIN="$dir"; break; }
done
[ -n "$BIN" ] || { echo "outage-check: the PostgreSQL server is not installed" >&2; exit 1; }
as_owner() {
  # From /: the server's user may not enter the folder this runs in.
  if [ "$(id -u)" -eq 0 ]; then (cd / && runuser -u velmora-pg -- "$@"); else "$@"; fi
}

case "$MODE" in
failover)
  trap 'bash "$HERE/stop-ha.sh" "$BUILD" >/dev/null 2>&1' EXIT
  URI="$(bash "$HERE/start-ha.sh" "$BUILD" --fast | tail -n 1)"
  case "$URI" in postgresql://*) ;; *) echo "outage-check: the standby cluster did not start" >&2; exit 1 ;; esac
  OUTAGE="bash '$HERE/ha-failover-check.sh' '$BUILD' --node"
  ;;
hang)
  HA="$BUILD/ha"
  # What was stopped is woken first, so that stop-ha.sh can stop it.
  trap '[ -f "$HA/hung" ] && kill -CONT $(cat "$HA/hung") 2>/dev/null; bash "$HERE/stop-ha.sh" "$BUILD" >/dev/null 2>&1' EXIT
  URI="$(bash "$HERE/start-ha.sh" "$BUILD" --fast | tail -n 1)"
  case "$URI" in postgresql://*) ;; *) echo "outage-check: the standby cluster did not start" >&2; exit 1 ;; esac
  OUTAGE="bash '$HERE/outage-check.sh' '$BUILD' --hang-primary"
  ;;
restart)
  bash "$HERE/start-postgres.sh" "$BUILD" >/dev/null || exit 1
  # The cluster's real folder: the server's user may not pass through BUILD.
  PGROOT="$(readlink -f "$BUILD/postgres")"
  SOCKET="$PGROOT/socket"
  DB=velmora_outage_$$
  # The test cluster does not wait for its log on COMMIT; an office's
  # server does, and a restart may only lose what it was never told.
  as_owner "$BIN/psql" -X -q -h "$SOCKET" -U postgres -d postgres \
    -c "CREATE DATABASE $DB OWNER kanri" \
    -c "ALTER DATABASE $DB SET synchronous_commit = on" >/dev/null ||
    { echo "outage-check: cannot make the database $DB" >&2; exit 1; }
  trap 'as_owner "$BIN/psql" -X -q -h "$SOCKET" -U postgres -d postgres -c "DROP DATABASE IF EXISTS $DB WITH (FORCE)" >/dev/null 2>&1' EXIT
  URI="postgresql:///$DB?host=$SOCKET&user=kanri"
  DATA="$PGROOT/data"
  OWNER=""
  [ "$(id -u)" -eq 0 ] && OWNER="runuser -u velmora-pg --"
  OUTAGE="cd / && $OWNER '$BIN/pg_ctl' -D '$DATA' -l '$PGROOT/server.log' -m immediate -w restart >/dev/null"
  ;;
*)
  echo "outage-check: failover, hang or restart, not $MODE" >&2
  exit 2
  ;;
esac

"$LOAD" --clients 20 --operations 1000 --uri "$URI" --outage-after 2 --outage-command "$OUTAGE" |
  grep -E '^(velmora_load|outage|[0-9]+ operations|reported)'
exit "${PIPESTATUS[0]}"
