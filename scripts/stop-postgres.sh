#!/usr/bin/env bash
# Stops the throwaway cluster that start-postgres.sh started in BUILD_DIR.
set -u
# With --marked, only a server that start-postgres.sh --mark started.
BUILD="${1:?usage: stop-postgres.sh BUILD_DIR [--marked]}"
DATA="$BUILD/postgres/data"
if [ "${2:-}" = "--marked" ]; then
  [ -f "$BUILD/postgres/started-by-tests" ] || exit 0
  rm -f "$BUILD/postgres/started-by-tests"
fi
[ -f "$DATA/postmaster.pid" ] || exit 0
BIN=""
for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
  [ -x "$dir/pg_ctl" ] && { BIN="$dir"; break; }
done
[ -n "$BIN" ] || BIN="$(dirname "$(command -v pg_ctl)")"
if [ "$(id -u)" -eq 0 ]; then
  runuser -u velmora-pg -- "$BIN/pg_ctl" -D "$DATA" -m fast -w stop >/dev/null
else
  "$BIN/pg_ctl" -D "$DATA" -m fast -w stop >/dev/null
fi
