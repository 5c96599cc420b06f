#!/usr/bin/env bash
# Stops the private CUPS scheduler that start-cups.sh started in BUILD_DIR;
# one it had to keep under /tmp is removed with its folder.
# With --marked, only one that start-cups.sh --mark started.
set -u
BUILD="${1:?usage: stop-cups.sh BUILD_DIR [--marked]}"
[ -e "$BUILD/cups" ] || exit 0
ROOT="$(readlink -f "$BUILD/cups")"
if [ "${2:-}" = "--marked" ]; then
  [ -f "$ROOT/started-by-tests" ] || exit 0
  rm -f "$ROOT/started-by-tests"
fi
[ -f "$ROOT/cupsd.pid" ] || exit 0
pid="$(cat "$ROOT/cupsd.pid")"
# Only our scheduler: the process must still be a cupsd reading our configuration.
if [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "$ROOT/conf/cupsd.conf"; then
  kill "$pid" 2>/dev/null
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
fi
rm -f "$ROOT/cupsd.pid"
if [ -L "$BUILD/cups" ]; then
  case "$ROOT" in /tmp/velmora-cups.*) rm -rf "$ROOT" ;; esac
  rm -f "$BUILD/cups"
fi
exit 0
