#!/usr/bin/env bash
# Debian's Prometheus server scrapes flc monitor over three simulators: the values the
# simulators were set to come back through Prometheus' HTTP API, and an alarm raised in a
# simulator shows within two scrape intervals.
# Usage: prometheus_test.sh FLC Q7SIM    (exit 77: the prometheus package is not installed)
if ! command -v prometheus >/dev/null || ! command -v curl >/dev/null; then
  echo "prometheus or curl not installed: skipped"
  exit 77
fi
source "$(dirname "$0")/lib.sh"

SCRAPE_S=2
POLL_S=0.5

start_sim a --serial 240001
start_sim b --serial 240002
start_sim c --serial 240003 --command "rated-power 300"
[ "$(sim_control a 'key off')" = ok ] || fail "key off"
[ "$(sim_control b 'temp 3 41.5')" = ok ] || fail "temp"

cat >"$SCRATCH/monitor.toml" <<EOF
[monitor]
poll_interval = $POLL_S
[prometheus]
listen = "127.0.0.1:0"
[[laser]]
name = "cell1-a"
address = "127.0.0.1:$SIM_PORT_a"
[[laser]]
name = "cell1-b"
address = "127.0.0.1:$SIM_PORT_b"
[[laser]]
name = "cell1-c"
address = "127.0.0.1:$SIM_PORT_c"
EOF
start_monitor "$SCRATCH/monitor.toml"
[ -n "${METRICS_PORT:-}" ] || fail "no metrics port"

PROM_PORT=$(free_port)
cat >"$SCRATCH/prometheus.yml" <<EOF
global:
  scrape_interval: ${SCRAPE_S}s
  evaluation_interval: ${SCRAPE_S}s
scrape_configs:
  - job_name: flc
    static_configs:
      - targets: ["127.0.0.1:$METRICS_PORT"]
EOF
prometheus --config.file="$SCRATCH/prometheus.yml" --storage.tsdb.path="$SCRATCH/tsdb" \
  --web.listen-address="127.0.0.1:$PROM_PORT" --log.level=warn \
  >"$SCRATCH/prometheus.out" 2>"$SCRATCH/prometheus.err" </dev/null &
PIDS+=($!)

# query EXPR: the value of the single series, or "none".
query() {
  curl -fsS "http://127.0.0.1:$PROM_PORT/api/v1/query" --data-urlencode "query=$1" 2>/dev/null |
    python3 -c 'import json,sys
r = json.load(sys.stdin)["data"]["result"]
print(r[0]["value"][1] if len(r) == 1 else "none")' 2>/dev/null || echo none
}

# expect EXPR VALUE SECONDS: waits until the query gives the value.
expect() {
  local deadline got
  deadline=$(calc "$(now) + $3")
  while :; do
    got=$(query "$1")
    [ "$got" = "$2" ] && { echo "ok: $1 = $got"; return 0; }
    [ "$(calc "$(now) > $deadline")" = True ] && fail "$1: expected $2, got $got"
    sleep 0.2
  done
}

expect 'up{job="flc"}' 1 30
expect 'count(flc_laser_up == 1)' 3 20
expect 'flc_laser_state{laser="cell1-a"}' 3 10
expect 'flc_laser_state{laser="cell1-b"}' 1 10
expect 'flc_power_rated_watts{laser="cell1-c"}' 300 10
expect 'flc_power_setpoint_ratio{laser="cell1-b"}' 0.5 10
expect 'flc_laser_info{laser="cell1-c",serial="240003",firmware="66"}' 1 10
# One analogue channel per cycle: the sensor set to 41.5 (it then drifts back towards its
# rest near 32 with a 90 s time constant) shows within a round of the channels.
expect 'flc_temperature_celsius{laser="cell1-b",sensor="esm"} > bool 40' 1 20
expect 'flc_alarm_active{laser="cell1-c",alarm="psu_failure"}' 0 10

raised=$(now)
[ "$(sim_control c 'alarm 8 on')" = ok ] || fail "alarm 8 on"
expect 'flc_alarm_active{laser="cell1-c",alarm="psu_failure"}' 1 $((2 * SCRAPE_S))
echo "alarm visible in Prometheus after $(calc "round($(now) - $raised, 2)") s (limit $((2 * SCRAPE_S)) s)"
expect 'flc_alarm_active{laser="cell1-a",alarm="psu_failure"}' 0 1
expect 'sum(flc_timeouts_total)' 0 1
echo PASS
