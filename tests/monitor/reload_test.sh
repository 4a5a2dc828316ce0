#!/usr/bin/env bash
# flc monitor as a service sees it: a configuration with a fault is refused with its line and
# reason (at start, with --check, and on SIGHUP, where the running lasers keep running), a good
# one is applied on SIGHUP without dropping the lasers it keeps, and SIGTERM ends in order.
# Usage: reload_test.sh FLC Q7SIM
if ! command -v curl >/dev/null; then
  echo "curl not installed: skipped"
  exit 77
fi
source "$(dirname "$0")/lib.sh"

start_sim a
start_sim b
start_sim c
laser() {
  printf '[[laser]]\nname = "%s"\naddress = "127.0.0.1:%s"\n' "$1" "$2"
}
# Read to the end (no grep -q after it): under pipefail, curl fails when its reader stops early.
metrics() {
  curl -fsS "http://127.0.0.1:$METRICS_PORT/metrics"
}

CONFIG="$SCRATCH/monitor.toml"
{
  printf '[monitor]\npoll_interval = 0.5\n[prometheus]\nlisten = "127.0.0.1:0"\n'
  laser a "$SIM_PORT_a"
  laser b "$SIM_PORT_b"
} >"$CONFIG"

# A fault at start: refused, with the line and the reason.
printf '[[laser]]\nname = "x"\naddress = "10.0.0.300"\n' >"$SCRATCH/bad.toml"
rc=0
"$FLC" monitor --config "$SCRATCH/bad.toml" 2>"$SCRATCH/bad.err" || rc=$?
[ $rc -eq 2 ] || fail "a bad file at start: exit $rc"
grep -q "bad.toml:3: laser 'x': 'address' must be an IPv4 address" "$SCRATCH/bad.err" ||
  fail "start message: $(cat "$SCRATCH/bad.err")"
rc=0
"$FLC" monitor --config "$SCRATCH/bad.toml" --check 2>"$SCRATCH/check.err" || rc=$?
[ $rc -eq 2 ] && grep -q "bad.toml:3:" "$SCRATCH/check.err" || fail "--check: exit $rc"
"$FLC" monitor --config "$CONFIG" --check | grep -q "2 lasers, one status cycle every 0.5 s" ||
  fail "--check of a good file"
laser a "$SIM_PORT_a" >"$SCRATCH/one.toml"
check=$("$FLC" monitor --config "$SCRATCH/one.toml" --check)
[ "$check" = "$SCRATCH/one.toml: 1 laser, one status cycle every 1.0 s" ] || fail "--check: $check"
echo "ok: faults at start and with --check"

start_monitor "$CONFIG"
for ((i = 0; i < 50; i++)); do
  [ "$(metrics | grep -c '^flc_laser_up{.*} 1$')" = 2 ] && break
  sleep 0.2
done
[ "$(metrics | grep -c '^flc_laser_up{.*} 1$')" = 2 ] || fail "two lasers up"

# A fault on SIGHUP: the running list stays.
{
  laser a "$SIM_PORT_a"
  laser c "$SIM_PORT_c"
  printf 'pol_interval = 1\n'
} >"$CONFIG.tmp"
mv "$CONFIG.tmp" "$CONFIG"
kill -HUP "$MONITOR_PID"
wait_line "$SCRATCH/monitor.err" "reload refused" 50 >/dev/null || fail "no refusal"
grep -q "reload refused, 2 lasers keep running: $CONFIG:7: unknown key 'pol_interval' in \[\[laser\]\]" \
  "$SCRATCH/monitor.err" || fail "refusal: $(grep refused "$SCRATCH/monitor.err")"
metrics | grep '^flc_monitor_config_last_reload_successful 0$' >/dev/null || fail "reload gauge"
metrics | grep '^flc_laser_up{laser="b".*} 1$' >/dev/null || fail "b left running"
echo "ok: a bad reload keeps the running list"

connections_a=$(sim_control a stats | grep -o 'connections=[0-9]*')
{
  printf '[monitor]\npoll_interval = 0.5\n[prometheus]\nlisten = "127.0.0.1:0"\n'
  laser a "$SIM_PORT_a"
  laser c "$SIM_PORT_c"
} >"$CONFIG"
kill -HUP "$MONITOR_PID"
wait_line "$SCRATCH/monitor.err" "reloaded: monitoring 2 lasers" 50 >/dev/null || fail "no reload"
for ((i = 0; i < 50; i++)); do
  metrics | grep '^flc_laser_up{laser="c".*} 1$' >/dev/null && break
  sleep 0.2
done
metrics | grep '^flc_laser_up{laser="c".*} 1$' >/dev/null || fail "c not up after the reload"
metrics | grep 'laser="b"' >/dev/null && fail "b still exported"
[ "$(sim_control a stats | grep -o 'connections=[0-9]*')" = "$connections_a" ] ||
  fail "a was reconnected"
echo "ok: a good reload adds and removes, keeping a's link"

kill -TERM "$MONITOR_PID"
rc=0
wait "$MONITOR_PID" || rc=$?
[ $rc -eq 0 ] || fail "SIGTERM: exit $rc"
tail -n 2 "$SCRATCH/monitor.err" | grep -q "SIGTERM: stopping" || fail "no orderly stop"
tail -n 1 "$SCRATCH/monitor.err" | grep -q "stopped" || fail "not stopped"
echo "ok: SIGTERM ends in order"
echo PASS
