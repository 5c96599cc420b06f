# Shared by the ha-*.sh scripts: how to reach the cluster start-ha.sh built.
# Sourced with HA set to BUILD_DIR/ha.
SOCKET="$HA/socket"
[ -f "$HA/ports" ] || { echo "${0##*/}: no cluster in $HA (scripts/start-ha.sh)" >&2; exit 1; }
read -r PORT_MONITOR PORT1 PORT2 <"$HA/ports"
. "$(dirname "${BASH_SOURCE[0]}")/lib/postgres.sh"
if BIN="$(pg_bin psql)"; then PSQL="$BIN/psql"; else PSQL="$(command -v psql)"; fi

# The monitor's view: one line per node, "name port reported-state goal".
ha_nodes() {
  "$PSQL" -X -q -h "$SOCKET" -p "$PORT_MONITOR" -U postgres -d pg_auto_failover -At -F ' ' -c \
    "SELECT nodename, nodeport, reportedstate, goalstate FROM pgautofailover.node ORDER BY nodeid"
}

# The node the monitor has taking writes, as "name port"; fails when none.
# A dead primary keeps its last reported state, so the goal must agree.
ha_primary() {
  ha_nodes | awk '$3 == $4 && ($3 == "primary" || $3 == "wait_primary" || $3 == "single") {
                    print $1, $2; found = 1 }
                  END { exit !found }'
}

ha_now() { date +%s.%N; }
ha_since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
