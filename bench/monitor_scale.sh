#!/usr/bin/env bash
# flc monitor over N simulated lasers (default 100), one q7sim per address 127.0.1.1 .. 127.0.1.N,
# each polled once a second: the monitor's CPU share of one core and its memory over a measured
# window, and the time one scrape of /metrics takes. Targets for 100 lasers: CPU below 5 % of a
# core, memory below 100 MB, a scrape under 50 ms.
# Usage: bench/monitor_scale.sh BUILD_DIR [LASERS] [SECONDS]   (use a Release build)
set -euo pipefail
BUILD=${1:?build folder with flc and q7sim}
N=${2:-100}
WINDOW=${3:-30}
SCRATCH=$(mktemp -d /tmp/flc-monitor-bench.XXXXXX)
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

{
  printf '[monitor]\npoll_interval = 1.0\n[prometheus]\nlisten = "127.0.0.1:0"\n'
  for ((i = 1; i <= N; i++)); do
    "$BUILD/q7sim" --address "127.0.1.$i" --port 58176 --no-control-port --no-discovery \
      --serial "$(printf '24%04d' "$i")" >/dev/null 2>"$SCRATCH/sim$i.err" </dev/null &
    PIDS+=($!)
    printf '[[laser]]\nname = "l%03d"\naddress = "127.0.1.%d"\n' "$i" "$i"
  done
} >"$SCRATCH/monitor.toml"
sleep 2
"$BUILD/flc" monitor --config "$SCRATCH/monitor.toml" 2>"$SCRATCH/monitor.err" </dev/null &
MON=$!
PIDS+=($MON)
for ((i = 0; i < 100; i++)); do
  PORT=$(grep -o 'metrics on http://127.0.0.1:[0-9]*' "$SCRATCH/monitor.err" | sed 's/.*://' || true)
  [ -n "$PORT" ] && break
  sleep 0.1
done
URL="http://127.0.0.1:$PORT/metrics"
# Let every link open and finish its initial reads.
for ((i = 0; i < 60; i++)); do
  up=$(curl -fsS "$URL" | grep -c '^flc_laser_up{.*} 1$' || true)
  [ "$up" = "$N" ] && break
  sleep 1
done
echo "lasers up: $up of $N"

ticks() { awk '{print $14 + $15}' "/proc/$MON/stat"; }
HZ=$(getconf CLK_TCK)
t0=$(ticks)
s0=$(date +%s.%N)
sleep "$WINDOW"
t1=$(ticks)
s1=$(date +%s.%N)
exchanges=$(curl -fsS "$URL" | awk '/^flc_exchanges_total/ {s += $NF} END {print s}')
timeouts=$(curl -fsS "$URL" | awk '/^flc_timeouts_total/ {s += $NF} END {print s}')
python3 - "$t0" "$t1" "$s0" "$s1" "$HZ" <<'EOF'
import sys
t0, t1, s0, s1, hz = map(float, sys.argv[1:])
print(f"monitor CPU: {100 * (t1 - t0) / hz / (s1 - s0):.2f} % of one core over {s1 - s0:.0f} s")
EOF
grep -E 'VmRSS|VmHWM' "/proc/$MON/status" | tr -s ' \t' ' '
scrapes=()
for ((i = 0; i < 20; i++)); do
  scrapes+=("$(curl -fsS -o "$SCRATCH/scrape.txt" -w '%{time_total}' "$URL")")
done
python3 - "${scrapes[@]}" <<'EOF'
import statistics, sys
t = sorted(float(x) * 1000 for x in sys.argv[1:])
print(f"scrape: median {statistics.median(t):.1f} ms, worst {t[-1]:.1f} ms of {len(t)}")
EOF
echo "scrape size: $(wc -c <"$SCRATCH/scrape.txt") bytes, $(grep -vc '^#' "$SCRATCH/scrape.txt") samples"
echo "exchanges: $exchanges, time-outs: $timeouts"
