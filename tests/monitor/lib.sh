# Shared by the monitor's script tests: a scratch folder, simulators on loopback, the monitor,
# and clean-up of exactly the processes the test started.
set -euo pipefail

FLC=$1
Q7SIM=$2
SCRATCH=$(mktemp -d /tmp/flc-monitor-test.XXXXXX)
PIDS=()

cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if [ "${KEEP_SCRATCH:-0}" = 1 ]; then
    echo "scratch kept: $SCRATCH"
  else
    rm -rf "$SCRATCH"
  fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$SCRATCH"/*.err; do
    [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; } >&2
  done
  exit 1
}

# A free TCP port on loopback.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Waits until a file holds a line matching a pattern; prints the line.
wait_line() {
  local file=$1 pattern=$2 tries=${3:-100}
  local i
  for ((i = 0; i < tries; i++)); do
    if grep -m1 -E "$pattern" "$file" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# start_sim NAME [q7sim options...]: a simulator on 127.0.0.1 with free ports; sets
# SIM_PORT_<NAME> and SIM_CONTROL_<NAME>.
start_sim() {
  local name=$1
  shift
  "$Q7SIM" --port 0 --control-port 0 --no-discovery "$@" >"$SCRATCH/sim-$name.out" \
    2>"$SCRATCH/sim-$name.err" </dev/null &
  PIDS+=($!)
  local line
  line=$(wait_line "$SCRATCH/sim-$name.out" "laser on") || fail "simulator $name did not start"
  printf -v "SIM_PORT_$name" '%s' "${line##*:}"
  line=$(wait_line "$SCRATCH/sim-$name.out" "control on") || fail "simulator $name has no control"
  printf -v "SIM_CONTROL_$name" '%s' "${line##*:}"
}

# sim_control NAME LINE: one control line, prints the reply.
sim_control() {
  local port_var="SIM_CONTROL_$1"
  python3 - "${!port_var}" "$2" <<'EOF'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
s.sendall((sys.argv[2] + "\n").encode())
reply = b""
while not reply.endswith(b"\n"):
    chunk = s.recv(4096)
    if not chunk:
        break
    reply += chunk
print(reply.decode().strip())
EOF
}

# start_monitor CONFIG: runs flc monitor; sets MONITOR_PID and METRICS_PORT (when exporting).
start_monitor() {
  "$FLC" monitor --config "$1" >"$SCRATCH/monitor.out" 2>"$SCRATCH/monitor.err" </dev/null &
  MONITOR_PID=$!
  PIDS+=($MONITOR_PID)
  local line
  if line=$(wait_line "$SCRATCH/monitor.err" "metrics on http" 50); then
    METRICS_PORT=$(echo "$line" | sed -E 's|.*:([0-9]+)/metrics.*|\1|')
  fi
  wait_line "$SCRATCH/monitor.err" "monitoring [0-9]+ lasers?" 50 >/dev/null ||
    fail "the monitor did not start"
}

# Seconds since the epoch with fractions.
now() {
  date +%s.%N
}

# Arithmetic on fractions of seconds: calc "1.5 + 2", prints the result ("True"/"False" for tests).
calc() {
  python3 -c "print($1)"
}
