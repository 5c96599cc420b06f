# shellcheck shell=bash
# Shared by the scripts that run a throwaway PostgreSQL server: where its
# tools are and whom they run as. Sourced; the caller defines say().

# PostgreSQL's tools refuse root: as root the servers run as this system user.
PG_RUN_AS=velmora-pg

# pg_bin NEED...: prints the newest /usr/lib/postgresql/*/bin that has every
# NEED, a tool it must be able to run or, with a slash, a file beside the
# tools (an extension's library, say); fails when there is none.
pg_bin() {
  local dir need
  for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    for need in "$@"; do
      case "$need" in
        */*) [ -f "$dir/$need" ] ;;
        *) [ -x "$dir/$need" ] ;;
      esac || continue 2
    done
    echo "$dir"
    return 0
  done
  return 1
}

# Runs a command as the servers' owner: PG_RUN_AS when run as root, else this
# user.
pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$PG_RUN_AS" -- "$@"
  else
    "$@"
  fi
}

# As root: creates PG_RUN_AS when it is missing.
pg_ensure_owner() {
  [ "$(id -u)" -eq 0 ] || return 0
  id "$PG_RUN_AS" >/dev/null 2>&1 && return 0
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$PG_RUN_AS" ||
    { say "cannot create the system user $PG_RUN_AS"; return 1; }
}

# As root: whether PG_RUN_AS can write FOLDER, which it must reach through
# the folders above it.
pg_owner_reaches() {
  [ "$(id -u)" -eq 0 ] || return 0
  runuser -u "$PG_RUN_AS" -- test -w "$1" && return 0
  say "$PG_RUN_AS cannot reach $1 (a folder above it is closed to other users)"
  return 1
}
