#!/usr/bin/env bash
# A branch office's slow line to the office server, for the link benchmark:
# two network namespaces, the office (velmora-office) and the server room
# (velmora-server), each joined by a veth pair to this machine, where a relay
# (lib/slow-relay.py) forwards TCP between them with a one-way delay and a
# rate (the kernel here has no netem). A PostgreSQL cluster of its own runs
# inside the server room, listening on the room's address only; the office
# reaches it only through the relay.
#
#   slow-link.sh up BUILD_DIR    makes it all; prints the rig's file
#   slow-link.sh down BUILD_DIR  removes it all again
#
# BUILD_DIR/slow-link/rig.env then says where things are (the office's
# namespace, the relay's address, its control socket, the cluster's socket).
# VELMORA_LINK_DELAY_MS (15) and VELMORA_LINK_RATE_MBIT (50) set the line;
# VELMORA_LINK_RIG (0-9, default 0) picks the names and the subnet, so that
# several rigs can stand side by side on one machine.
# Needs root and ip; says why and exits 2 otherwise.
set -u

ACTION="${1:?usage: slow-link.sh up|down BUILD_DIR}"
BUILD="${2:?usage: slow-link.sh up|down BUILD_DIR}"
mkdir -p "$BUILD"
BUILD="$(cd "$BUILD" && pwd)"
HERE="$(cd "$(dirname "$0")" && pwd)"
RIG="$BUILD/slow-link"
RIG_NO="${VELMORA_LINK_RIG:-0}"
case "$RIG_NO" in [0-9]) ;; *) echo "slow-link: VELMORA_LINK_RIG must be 0-9" >&2; exit 1 ;; esac
if [ "$RIG_NO" = 0 ]; then SUFFIX=""; else SUFFIX="$RIG_NO"; fi
OFFICE="velmora-office$SUFFIX"
SERVER="velmora-server$SUFFIX"
OFFICE_IF="vlk${SUFFIX}-office"
SERVER_IF="vlk${SUFFIX}-server"
# Host ends and namespace ends of the two pairs.
OFFICE_HOST="10.213.$((RIG_NO * 2 + 1)).1"
OFFICE_NS="10.213.$((RIG_NO * 2 + 1)).2"
SERVER_HOST="10.213.$((RIG_NO * 2 + 2)).1"
SERVER_NS="10.213.$((RIG_NO * 2 + 2)).2"
PORT=5432
DELAY_MS="${VELMORA_LINK_DELAY_MS:-15}"
RATE_MBIT="${VELMORA_LINK_RATE_MBIT:-50}"

say() { echo "slow-link: $*" >&2; }

if [ "$(id -u)" -ne 0 ]; then
  say "needs root (network namespaces); not made"
  exit 2
fi
if ! command -v ip >/dev/null 2>&1; then
  say "needs the ip command (iproute2); not made"
  exit 2
fi
if ! command -v python3 >/dev/null 2>&1; then
  say "needs python3 for the relay; not made"
  exit 2
fi

down() {
  if [ -f "$RIG/relay.pid" ]; then
    kill "$(cat "$RIG/relay.pid")" 2>/dev/null
    rm -f "$RIG/relay.pid"
  fi
  if [ -d "$RIG/postgres/data" ]; then
    bash "$HERE/stop-postgres.sh" "$RIG" >/dev/null 2>&1
  fi
  ip link del "${OFFICE_IF}0" 2>/dev/null
  ip link del "${SERVER_IF}0" 2>/dev/null
  ip netns del "$OFFICE" 2>/dev/null
  ip netns del "$SERVER" 2>/dev/null
  rm -f "$RIG/rig.env" "$RIG/relay.sock"
  return 0
}

if [ "$ACTION" = down ]; then
  down
  exit 0
fi
[ "$ACTION" = up ] || { say "usage: slow-link.sh up|down BUILD_DIR"; exit 1; }

down
mkdir -p "$RIG"
chmod 755 "$RIG"
fail() { say "$*"; down; exit 1; }

pair() { # NAMESPACE HOST_IF NS_IF HOST_ADDR NS_ADDR
  ip netns add "$1" || return 1
  ip link add "$2" type veth peer name "$3" || return 1
  ip link set "$3" netns "$1" || return 1
  ip addr add "$4/30" dev "$2" || return 1
  ip link set "$2" up || return 1
  ip -n "$1" addr add "$5/30" dev "$3" || return 1
  ip -n "$1" link set "$3" up || return 1
  ip -n "$1" link set lo up || return 1
}
pair "$OFFICE" "${OFFICE_IF}0" "${OFFICE_IF}1" "$OFFICE_HOST" "$OFFICE_NS" ||
  fail "cannot make the office's namespace"
pair "$SERVER" "${SERVER_IF}0" "${SERVER_IF}1" "$SERVER_HOST" "$SERVER_NS" ||
  fail "cannot make the server room's namespace"

# The cluster listens on the room's address only; the relay's end is the
# only client it trusts over TCP. Durable, as an office server is.
VELMORA_PG_SERVER_OPTIONS="-c listen_addresses=$SERVER_NS -c port=$PORT -c fsync=on \
-c synchronous_commit=on -c full_page_writes=on" \
VELMORA_PG_HBA="host all all $SERVER_HOST/32 trust" \
  ip netns exec "$SERVER" bash "$HERE/start-postgres.sh" "$RIG" >"$RIG/socket.txt" ||
  fail "the cluster did not start in the server room"

# The relay listens on the office's side of this machine only.
nohup python3 "$HERE/lib/slow-relay.py" "$OFFICE_HOST" "$PORT" "$SERVER_NS" "$PORT" \
  "$DELAY_MS" "$RATE_MBIT" "$RIG/relay.sock" >"$RIG/relay.log" 2>&1 &
echo $! >"$RIG/relay.pid"
for _ in $(seq 100); do
  [ -S "$RIG/relay.sock" ] && break
  sleep 0.05
done
[ -S "$RIG/relay.sock" ] || fail "the relay did not start, see $RIG/relay.log"

cat >"$RIG/rig.env" <<ENV
VELMORA_LINK_NAMESPACE=$OFFICE
VELMORA_LINK_HOST=$OFFICE_HOST
VELMORA_LINK_PORT=$PORT
VELMORA_LINK_CONTROL=$RIG/relay.sock
VELMORA_LINK_SOCKET=$(cat "$RIG/socket.txt")
VELMORA_LINK_DELAY_MS=$DELAY_MS
VELMORA_LINK_RATE_MBIT=$RATE_MBIT
ENV
echo "$RIG/rig.env"
