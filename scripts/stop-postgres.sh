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
. "$(dirname "$0")/lib/postgres.sh"
BIN="$(pg_bin pg_ctl)" || BIN="$(dirname "$(command -v pg_ctl)")"
pg_as_owner "$BIN/pg_ctl" -D "$DATA" -m fast -w stop >/dev/null
