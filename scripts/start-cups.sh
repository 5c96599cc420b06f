#!/usr/bin/env bash
# Starts a private CUPS scheduler for the print tests, inside a build tree,
# beside the machine's own and without touching it:
#   <build>/cups/conf     its configuration (ServerRoot): cupsd.conf, cups-files.conf
#   <build>/cups/sock/    its only way in, a Unix socket in a folder of ours; no TCP
#   <build>/cups/out      where its queue VelmoraTest writes each job, as
#                         job_<id>-<title>.pdf (the document as sent: no filters),
#                         with its copies and options in job_<id>-<title>.pdf.job
#   <build>/cups/spool, cache, state, log, bin   its own working folders
# Clients reach it with CUPS_SERVER=<build>/cups/sock/cups.sock; nothing under
# /etc changes and no job reaches the machine's queues. As root the scheduler
# hands the queue's backend to the system user lp, as the machine's does;
# when lp cannot reach the build tree (a clone in root's home folder, mode
# 0700), <build>/cups is a link to a folder under /tmp, which stop-cups.sh
# removes.
#
# Usage: start-cups.sh BUILD_DIR [--mark]
# --mark leaves a note when this call started the scheduler, so that
# stop-cups.sh --marked stops only one its caller started.
# Prints the socket and exits 0 when the scheduler runs (or already ran);
# otherwise says why and exits 1, and the real print test skips.
set -u

BUILD="${1:?usage: start-cups.sh BUILD_DIR [--mark]}"
MARK="${2:-}"
QUEUE=VelmoraTest
mkdir -p "$BUILD"
BUILD="$(cd "$BUILD" && pwd)"
# Clients find the socket through the build tree, whatever it links to.
SOCKET="$BUILD/cups/sock/cups.sock"

say() { echo "start-cups: $*" >&2; }

# The backend, the job it reads and the folder it writes must all be within
# lp's reach. A scheduler folder left in the build tree from before it was
# closed could not print; it held nothing to keep.
if [ "$(id -u)" -eq 0 ] && id lp >/dev/null 2>&1 &&
   ! runuser -u lp -- test -x "$BUILD" 2>/dev/null; then
  if [ -L "$BUILD/cups" ] && [ ! -d "$BUILD/cups" ]; then
    rm -f "$BUILD/cups"
  elif [ -d "$BUILD/cups" ] && [ ! -L "$BUILD/cups" ]; then
    bash "$(dirname "$0")/stop-cups.sh" "$BUILD"
    rm -rf "$BUILD/cups"
  fi
  if [ ! -e "$BUILD/cups" ]; then
    folder="$(mktemp -d /tmp/velmora-cups.XXXXXX)" && chmod 0755 "$folder" &&
      ln -s "$folder" "$BUILD/cups" || { say "cannot make the scheduler's folder"; exit 1; }
  fi
fi
mkdir -p "$BUILD/cups"
ROOT="$(readlink -f "$BUILD/cups")"

CUPSD=""
for c in /usr/sbin/cupsd "$(command -v cupsd 2>/dev/null)"; do
  [ -n "$c" ] && [ -x "$c" ] && { CUPSD="$c"; break; }
done
LPADMIN=""
for c in /usr/sbin/lpadmin "$(command -v lpadmin 2>/dev/null)"; do
  [ -n "$c" ] && [ -x "$c" ] && { LPADMIN="$c"; break; }
done
if [ -z "$CUPSD" ] || [ -z "$LPADMIN" ] || ! command -v lpstat >/dev/null 2>&1; then
  say "the CUPS scheduler or its tools are missing (scripts/test.sh installs cups)"
  exit 1
fi
SYSTEM_BIN=/usr/lib/cups
[ -x "$SYSTEM_BIN/daemon/cups-exec" ] || { say "no $SYSTEM_BIN/daemon/cups-exec"; exit 1; }
# A Unix socket's path is limited to 107 bytes.
if [ "${#SOCKET}" -gt 100 ]; then
  say "the build folder's path is too long for a socket: $SOCKET"
  exit 1
fi

export CUPS_SERVER="$SOCKET"
scheduler_up() { [ -S "$SOCKET" ] && lpstat -r 2>/dev/null | grep -q "is running"; }
if scheduler_up && lpstat -p "$QUEUE" >/dev/null 2>&1; then
  echo "$SOCKET"
  exit 0
fi
# A scheduler of ours left behind by a killed run is stopped first.
[ -f "$ROOT/cupsd.pid" ] && bash "$(dirname "$0")/stop-cups.sh" "$BUILD"

rm -rf "$ROOT/conf" "$ROOT/spool" "$ROOT/state" "$ROOT/cache" "$ROOT/bin" "$ROOT/sock"
mkdir -p "$ROOT"/{conf,spool/tmp,state,cache,log,out,bin/backend}
rm -f "$ROOT"/out/*
mkdir -m 700 "$ROOT/sock"
# The system's filters and helpers, our own backend: ServerBin is ours.
for dir in daemon filter cgi-bin monitor notifier driver; do
  [ -d "$SYSTEM_BIN/$dir" ] && ln -s "$SYSTEM_BIN/$dir" "$ROOT/bin/$dir"
done
# The backend writes the job into the folder its device URI names, whole
# files only (written beside, then renamed), named as CUPS-PDF names them.
cat >"$ROOT/bin/backend/velmora-folder" <<'BACKEND'
#!/bin/sh
# velmora-folder:/FOLDER - each job becomes FOLDER/job_<id>-<title>.pdf
if [ $# -eq 0 ]; then
  echo 'direct velmora-folder "Unknown" "Writes each job into a folder"'
  exit 0
fi
umask 022
dir="${DEVICE_URI#velmora-folder:}"
title="$(printf '%s' "$3" | tr -c 'A-Za-z0-9._-' '_' | cut -c1-60)"
out="$dir/job_$1-$title.pdf"
if [ $# -ge 6 ]; then cat "$6"; else cat; fi >"$out.part" || exit 1
# The job's copies and options beside it, for the tests to read.
printf 'copies=%s\noptions=%s\n' "$4" "$5" >"$out.job" || exit 1
mv "$out.part" "$out" || exit 1
exit 0
BACKEND
chmod 0755 "$ROOT/bin/backend/velmora-folder"

if [ "$(id -u)" -eq 0 ]; then
  RUN_USER=lp
  id "$RUN_USER" >/dev/null 2>&1 || { say "no system user $RUN_USER"; exit 1; }
  RUN_GROUP="$(id -gn "$RUN_USER")"
  SYSTEM_GROUP=root
  # The backend runs as lp: it must reach and write the output folder.
  chown "$RUN_USER" "$ROOT/out"
  if ! runuser -u "$RUN_USER" -- test -w "$ROOT/out"; then
    say "$RUN_USER cannot reach $ROOT/out (a folder above it is closed to other users)"
    exit 1
  fi
else
  RUN_USER="$(id -un)"
  RUN_GROUP="$(id -gn)"
  SYSTEM_GROUP="$RUN_GROUP"
fi

cat >"$ROOT/conf/cups-files.conf" <<CONF
ServerRoot $ROOT/conf
StateDir $ROOT/state
CacheDir $ROOT/cache
RequestRoot $ROOT/spool
TempDir $ROOT/spool/tmp
ServerBin $ROOT/bin
ServerKeychain $ROOT/state/ssl
CreateSelfSignedCerts No
AccessLog $ROOT/log/access_log
ErrorLog $ROOT/log/error_log
PageLog $ROOT/log/page_log
Printcap $ROOT/state/printcap
FileDevice No
User $RUN_USER
Group $RUN_GROUP
SystemGroup $SYSTEM_GROUP
CONF
# Only the socket, in a folder only its owner may enter; anyone who reaches
# it may do anything, which is safe for that reason alone.
cat >"$ROOT/conf/cupsd.conf" <<CONF
Listen $SOCKET
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
LogLevel warn
MaxLogSize 0
PreserveJobHistory No
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF

# In the foreground of a process of its own, so that its id is known.
setsid "$CUPSD" -f -c "$ROOT/conf/cupsd.conf" -s "$ROOT/conf/cups-files.conf" \
  >>"$ROOT/log/cupsd.out" 2>&1 </dev/null &
echo $! >"$ROOT/cupsd.pid"
for _ in $(seq 1 100); do
  scheduler_up && break
  kill -0 "$(cat "$ROOT/cupsd.pid")" 2>/dev/null || break
  sleep 0.1
done
if ! scheduler_up; then
  say "the private scheduler did not start, see $ROOT/log/error_log and $ROOT/log/cupsd.out"
  bash "$(dirname "$0")/stop-cups.sh" "$BUILD"
  exit 1
fi
[ "$MARK" = "--mark" ] && touch "$ROOT/started-by-tests"

# A queue without a driver: the job reaches the backend as the program sent it.
if ! "$LPADMIN" -p "$QUEUE" -E -v "velmora-folder:$ROOT/out" -m raw \
      -o printer-error-policy=abort-job >>"$ROOT/log/cupsd.out" 2>&1; then
  say "could not create the queue $QUEUE, see $ROOT/log/cupsd.out"
  bash "$(dirname "$0")/stop-cups.sh" "$BUILD"
  exit 1
fi
"$LPADMIN" -d "$QUEUE" >/dev/null 2>&1 || true
echo "$SOCKET"
