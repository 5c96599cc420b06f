#!/usr/bin/env bash
# Stops the throwaway cluster that start-postgres.sh started in BUILD_DIR; a
# cluster it had to keep under /tmp (the build tree closed to the server's
# user) is removed with its folder, so that nothing of it stays behind.
set -u
# With --marked, only a server that start-postgres.sh --mark started.
BUILD="${1:?usage: stop-postgres.sh BUILD_DIR [--marked]}"
[ -e "$BUILD/postgres" ] || exit 0
ROOT="$(readlink -f "$BUILD/postgres")"
DATA="$ROOT/data"
if [ "${2:-}" = "--marked" ]; then
  [ -f "$ROOT/started-by-tests" ] || exit 0
  rm -f "$ROOT/started-by-tests"
fi
. "$(dirname "$0")/lib/postgres.sh"
status=0
if [ -f "$DATA/postmaster.pid" ]; then
  BIN="$(pg_bin pg_ctl)" || BIN="$(dirname "$(command -v pg_ctl)")"
  pg_as_owner "$BIN/pg_ctl" -D "$DATA" -m fast -w stop >/dev/null || status=1
fi
[ "$status" -eq 0 ] && pg_remove_private_folder "$BUILD" postgres
exit "$status"
