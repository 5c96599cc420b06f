#!/usr/bin/env bash
# Starts a throwaway PostgreSQL cluster for the tests, inside a build tree:
#   <build>/postgres/data    the cluster (initdb, fsync off: nothing here is kept)
#   <build>/postgres/socket  its only way in, a private Unix socket; no TCP
# The superuser is "postgres"; local connections are trusted, which is safe
# only because no one else can reach the socket folder's cluster over TCP.
# PostgreSQL's tools refuse root: as root the cluster runs as the system user
# velmora-pg, created when missing. When that user cannot reach the build
# tree (a clone in root's home folder, mode 0700), <build>/postgres is a link
# to a private folder of its own under /tmp, which stop-postgres.sh removes.
#
# Usage: start-postgres.sh BUILD_DIR [--mark]
# --mark leaves a note when this call started the server, so that
# stop-postgres.sh --marked stops only a server its caller started.
# Exits 0 when the cluster runs (or already ran); otherwise says why and
# exits 1, and the PostgreSQL test runs skip.
#
# For the slow-link rig only (scripts/slow-link.sh): VELMORA_PG_SERVER_OPTIONS
# are passed to the server (a listen address inside the rig's namespace, say)
# and VELMORA_PG_HBA is one more pg_hba.conf line. Neither is kept in the
# cluster's files beyond this start.
set -u

BUILD="${1:?usage: start-postgres.sh BUILD_DIR [--mark]}"
MARK="${2:-}"
mkdir -p "$BUILD"
BUILD="$(cd "$BUILD" && pwd)"

say() { echo "start-postgres: $*" >&2; }
. "$(dirname "$0")/lib/postgres.sh"

if ! BIN="$(pg_bin initdb pg_ctl)"; then
  if command -v initdb >/dev/null 2>&1 && command -v pg_ctl >/dev/null 2>&1; then
    BIN="$(dirname "$(command -v initdb)")"
  else
    say "the PostgreSQL server is not installed (scripts/setup.sh installs it)"
    exit 1
  fi
fi

pg_ensure_owner || exit 1
# The real folder: the server is given paths it can follow.
ROOT="$(pg_private_folder "$BUILD" postgres)" || { say "cannot make the cluster's folder"; exit 1; }
DATA="$ROOT/data"
SOCKET="$ROOT/socket"
LOG="$ROOT/server.log"
# The tests connect through the build tree's path, the server listens on its own.
pg_socket_fits "$BUILD/postgres/socket" && pg_socket_fits "$SOCKET" || exit 1
mkdir -p "$SOCKET"
if [ "$(id -u)" -eq 0 ]; then
  chown -R "$PG_RUN_AS" "$ROOT"
fi
pg_owner_reaches "$ROOT" || exit 1

if pg_as_owner "$BIN/pg_ctl" -D "$DATA" status >/dev/null 2>&1; then
  exit 0
fi

if [ ! -f "$DATA/PG_VERSION" ]; then
  rm -rf "$DATA"
  pg_as_owner "$BIN/initdb" -D "$DATA" -U postgres --auth=trust --encoding=UTF8 --no-locale \
    --no-sync >"$ROOT/initdb.log" 2>&1 || { say "initdb failed, see $ROOT/initdb.log"; exit 1; }
  cat >>"$DATA/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$SOCKET'
unix_socket_permissions = 0777
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 300
shared_buffers = 64MB
timezone = 'Asia/Tokyo'
log_min_messages = warning
CONF
fi
# Local log-ins only, trusted, but for one role that must give a password
# (the password window's test); there is no other way in.
cat >"$DATA/pg_hba.conf" <<HBA
local all velmora_password scram-sha-256
local all all trust
HBA
[ -n "${VELMORA_PG_HBA:-}" ] && echo "$VELMORA_PG_HBA" >>"$DATA/pg_hba.conf"
SERVER_OPTIONS=()
[ -n "${VELMORA_PG_SERVER_OPTIONS:-}" ] && SERVER_OPTIONS=(-o "$VELMORA_PG_SERVER_OPTIONS")

if ! pg_as_owner "$BIN/pg_ctl" -D "$DATA" -l "$LOG" -w -t 60 "${SERVER_OPTIONS[@]}" start >/dev/null; then
  say "the server did not start, see $LOG"
  exit 1
fi
[ "$MARK" = "--mark" ] && touch "$ROOT/started-by-tests"
echo "$BUILD/postgres/socket"
