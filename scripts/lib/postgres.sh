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
    # From /, since the user may not enter the folder this runs in (paths
    # given are absolute).
    (cd / && runuser -u "$PG_RUN_AS" -- "$@")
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

# pg_private_folder BUILD NAME: makes BUILD/NAME, the folder of a throwaway
# cluster, when it is missing, and prints its real path: what PG_RUN_AS is
# given, since it may not pass through BUILD. As root, when PG_RUN_AS cannot
# reach BUILD (a clone in a home folder closed to others), the folder is a
# private one under /tmp owned by PG_RUN_AS and BUILD/NAME a link to it, so
# that root and the tests keep finding everything under BUILD/NAME.
pg_private_folder() {
  local build="$1" name="$2" folder
  local link="$build/$name"
  # A link whose folder went with /tmp (a restart) is made again.
  if [ -L "$link" ] && [ ! -d "$link" ]; then
    rm -f "$link" || return 1
  fi
  local closed=""
  [ "$(id -u)" -eq 0 ] && ! runuser -u "$PG_RUN_AS" -- test -x "$build" 2>/dev/null && closed=1
  # A cluster left in the build tree from before it was closed could not run
  # there any more; it held test data only.
  if [ -n "$closed" ] && [ -d "$link" ] && [ ! -L "$link" ]; then
    rm -rf "$link" || return 1
  fi
  if [ ! -e "$link" ]; then
    if [ -n "$closed" ]; then
      folder="$(mktemp -d "/tmp/velmora-$name.XXXXXX")" || return 1
      chown "$PG_RUN_AS" "$folder" && chmod 0700 "$folder" && ln -s "$folder" "$link" ||
        { rm -rf "$folder"; return 1; }
    else
      mkdir -p "$link" || return 1
    fi
  fi
  readlink -f "$link"
}

# pg_remove_private_folder BUILD NAME: when BUILD/NAME is a link that
# pg_private_folder made, removes the folder under /tmp and the link; a
# folder inside the build tree stays where it is.
pg_remove_private_folder() {
  local link="$1/$2" folder
  [ -L "$link" ] || return 0
  folder="$(readlink "$link")"
  case "$folder" in
    /tmp/velmora-"$2".*) rm -rf "$folder" ;;
  esac
  rm -f "$link"
}

# pg_socket_fits FOLDER: whether a server's socket in FOLDER fits the 107
# bytes a Unix socket's path may have; says so when it does not.
pg_socket_fits() {
  local path="$1/.s.PGSQL.5432"
  [ "${#path}" -le 107 ] && return 0
  say "the socket path $path is ${#path} bytes, more than the 107 a Unix socket allows: use a build folder with a shorter path"
  return 1
}
