#!/usr/bin/env bash
# Debian's Mosquitto broker with a password: flc monitor publishes a retained state per laser
# that a late subscriber still receives, an event per alarm or warning raised or cleared, and
# its last will says "offline" when it is killed with SIGKILL. The password never shows in the
# monitor's output or command line. After SIGTERM every laser's retained state says offline,
# and a stalled broker holds the stop for a bounded time only.
# Usage: mqtt_test.sh FLC Q7SIM    (exit 77: mosquitto or mosquitto-clients not installed)
for tool in mosquitto mosquitto_sub mosquitto_passwd; do
  if ! command -v "$tool" >/dev/null && [ ! -x "/usr/sbin/$tool" ]; then
    echo "$tool not installed: skipped"
    exit 77
  fi
done
MOSQUITTO=$(command -v mosquitto || echo /usr/sbin/mosquitto)
source "$(dirname "$0")/lib.sh"

SECRET="pw-$RANDOM$RANDOM"
BROKER_PORT=$(free_port)
printf 'monitor:%s\n' "$SECRET" >"$SCRATCH/passwd"
mosquitto_passwd -U "$SCRATCH/passwd" # hashes the file in place
cat >"$SCRATCH/mosquitto.conf" <<EOF
listener $BROKER_PORT 127.0.0.1
allow_anonymous false
password_file $SCRATCH/passwd
persistence false
user $(id -un)
EOF
"$MOSQUITTO" -c "$SCRATCH/mosquitto.conf" >"$SCRATCH/mosquitto.out" 2>"$SCRATCH/mosquitto.err" &
BROKER_PID=$!
PIDS+=($BROKER_PID)
# The clients read their options from a file, so the password is on no command line.
export XDG_CONFIG_HOME="$SCRATCH"
printf -- '-h 127.0.0.1\n-p %s\n-u monitor\n-P %s\n' "$BROKER_PORT" "$SECRET" >"$SCRATCH/mosquitto_sub"
for ((i = 0; i < 50; i++)); do
  rc=0
  timeout 2 mosquitto_sub -t probe -W 1 -C 1 >/dev/null 2>&1 || rc=$?
  [ $rc -ne 1 ] && [ $rc -ne 5 ] && break # 27/124: connected, nothing came
  sleep 0.1
done

start_sim a --serial 240001
start_sim b --serial 240002
printf '%s\n' "$SECRET" >"$SCRATCH/mqtt.secret"
cat >"$SCRATCH/monitor.toml" <<EOF
[monitor]
poll_interval = 0.5
[prometheus]
enabled = false
[mqtt]
host = "127.0.0.1"
port = $BROKER_PORT
client_id = "cell1"
topic_prefix = "plant/lasers"
username = "monitor"
password_file = "mqtt.secret"
keepalive = 5
[[laser]]
name = "a"
address = "127.0.0.1:$SIM_PORT_a"
[[laser]]
name = "b"
address = "127.0.0.1:$SIM_PORT_b"
EOF

mosquitto_sub -v -t 'plant/lasers/#' >"$SCRATCH/all.log" 2>"$SCRATCH/sub.err" &
PIDS+=($!)
sleep 0.3
start_monitor "$SCRATCH/monitor.toml"

wait_line "$SCRATCH/all.log" '^plant/lasers/monitor/cell1/status online$' 100 >/dev/null ||
  fail "no online status"
wait_line "$SCRATCH/all.log" '^plant/lasers/a/state \{"laser":"a","online":true,"serial":"240001".*"state":"idle"' 100 >/dev/null ||
  fail "no state of laser a"
echo "ok: online status and state of a"

# A subscriber that comes later gets the retained state at once.
late=$(timeout 10 mosquitto_sub -t plant/lasers/b/state -C 1 -W 5) || fail "no retained state"
echo "$late" | grep -q '"laser":"b","online":true,"serial":"240002"' || fail "retained: $late"
echo "ok: retained state of b"

[ "$(sim_control b 'alarm 8 on')" = ok ] || fail "alarm 8 on"
wait_line "$SCRATCH/all.log" '^plant/lasers/b/event \{"laser":"b","serial":"240002","kind":"alarm","name":"psu_failure","active":true' 50 >/dev/null ||
  fail "no alarm event"
wait_line "$SCRATCH/all.log" '^plant/lasers/b/state .*"alarms":\["psu_failure"\]' 50 >/dev/null ||
  fail "the state does not show the alarm"
echo "ok: alarm raised event and state"
[ "$(sim_control a 'warning 10 on')" = ok ] || fail "warning on"
wait_line "$SCRATCH/all.log" '^plant/lasers/a/event .*"kind":"warning","name":"humidity","active":true' 50 >/dev/null ||
  fail "no warning raised event"
[ "$(sim_control a 'warning 10 off')" = ok ] || fail "warning off"
wait_line "$SCRATCH/all.log" '^plant/lasers/a/event .*"kind":"warning","name":"humidity","active":false' 50 >/dev/null ||
  fail "no warning cleared event"
echo "ok: warning raised and cleared events"

grep -q "$SECRET" "$SCRATCH/monitor.err" "$SCRATCH/monitor.out" && fail "the password was printed"
tr '\0' ' ' <"/proc/$MONITOR_PID/cmdline" | grep -q "$SECRET" && fail "the password is on the command line"

kill -KILL "$MONITOR_PID"
wait_line "$SCRATCH/all.log" '^plant/lasers/monitor/cell1/status offline$' 100 >/dev/null ||
  fail "no last will after SIGKILL"
echo "ok: last will after SIGKILL"

# SIGTERM: every laser's retained state says offline, not just the monitor's status. The states
# go out just before the process ends; a stop that does not wait for the broker's
# acknowledgements loses some of them, so the stop is repeated.
LASERS=(a b c d e)
for name in c d e; do
  start_sim "$name"
done
{
  printf '[monitor]\npoll_interval = 0.2\n[prometheus]\nenabled = false\n'
  printf '[mqtt]\nhost = "127.0.0.1"\nport = %s\nclient_id = "cell2"\ntopic_prefix = "plant/stop"\n' \
    "$BROKER_PORT"
  printf 'username = "monitor"\npassword_file = "mqtt.secret"\n'
  for name in "${LASERS[@]}"; do
    port_var="SIM_PORT_$name"
    printf '[[laser]]\nname = "%s"\naddress = "127.0.0.1:%s"\n' "$name" "${!port_var}"
  done
} >"$SCRATCH/stop.toml"

# The retained states of the stop test's lasers, one "TOPIC PAYLOAD" line each, sorted.
retained_states() {
  timeout 10 mosquitto_sub -v -t 'plant/stop/+/state' -C "${#LASERS[@]}" -W 3 2>/dev/null | sort ||
    true
}

# Waits for the monitor to end (a hung stop fails here, long after the stop's own bound).
wait_stopped() {
  local i
  for ((i = 0; i < 300; i++)); do
    kill -0 "$MONITOR_PID" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

ROUNDS=${MQTT_STOP_ROUNDS:-6}
for ((round = 1; round <= ROUNDS; round++)); do
  rm -f "$SCRATCH/monitor.err" # so that the waits read this run's lines
  start_monitor "$SCRATCH/stop.toml"
  for ((i = 0; i < 100; i++)); do
    [ "$(retained_states | grep -c '"online":true')" = "${#LASERS[@]}" ] && break
    sleep 0.1
  done
  [ "$(retained_states | grep -c '"online":true')" = "${#LASERS[@]}" ] ||
    fail "round $round: not every laser online: $(retained_states)"
  kill -TERM "$MONITOR_PID"
  wait_stopped || fail "round $round: the monitor did not stop on SIGTERM"
  rc=0
  wait "$MONITOR_PID" || rc=$?
  [ $rc -eq 0 ] || fail "round $round: the monitor ended with $rc"
  states=$(retained_states)
  expected=$(for name in "${LASERS[@]}"; do
    printf 'plant/stop/%s/state {"laser":"%s","online":false}\n' "$name" "$name"
  done)
  [ "$states" = "$expected" ] || fail "round $round: retained states after SIGTERM:
$states"
  status=$(timeout 10 mosquitto_sub -t plant/stop/monitor/cell2/status -C 1 -W 3 || true)
  [ "$status" = offline ] || fail "round $round: status after SIGTERM: $status"
done
echo "ok: every laser's retained state says offline after SIGTERM ($ROUNDS stops)"

# A broker that no longer answers holds the stop for a bounded time only.
rm -f "$SCRATCH/monitor.err"
start_monitor "$SCRATCH/stop.toml"
wait_line "$SCRATCH/monitor.err" "mqtt: connected" 100 >/dev/null || fail "not connected"
kill -STOP "$BROKER_PID"
kill -TERM "$MONITOR_PID"
stopped=0
wait_stopped && stopped=1
kill -CONT "$BROKER_PID"
[ $stopped = 1 ] || fail "the monitor did not stop on SIGTERM with the broker stalled"
grep -q "mqtt: [0-9]* messages not acknowledged within 5 s; stopping anyway" "$SCRATCH/monitor.err" ||
  fail "no note of the messages the broker did not acknowledge"
echo "ok: a stalled broker does not hold the stop"
echo PASS
