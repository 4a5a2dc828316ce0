#!/usr/bin/env bash
# The boot server against stock peers: tftp-hpa, atftp and curl download the served file byte
# for byte; a crafted BOOTP request is answered; tshark dissects a whole run without finding a
# malformed packet; the simulator's boot loader, woken by the magic packet, fetches the file
# through BOOTP and TFTP. Runs in a network namespace of its own, on its loopback interface only.
#
#   boot_interop.sh FLC_BOOT_SERVE [Q7SIM]
set -euo pipefail

serve=$1
q7sim=${2:-}
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${FLC_IN_NETNS:-}" ]; then
  for tool in tftp atftp curl tshark python3 unshare ip ss; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  FLC_IN_NETNS=1 exec unshare -rn "$0" "$@"
fi
ip link set lo up

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Every wait has a deadline: a broken exchange fails here, saying what it waited for, rather
# than at CTest's time-out.
limit=${BOOT_INTEROP_LIMIT:-10}

# Starts the server on FILE; waits until its TFTP port is open.
start() {
  timeout "$limit" "$serve" "$1" >"$work/result" 2>"$work/server.log" &
  server=$!
  for _ in $(seq 100); do
    ss -uln | grep -q '127.0.0.1:69 ' && return 0
    sleep 0.02
  done
  fail "server did not open its TFTP port"
}

# Waits for the server's run to end; its result code must be 0.
finish() {
  local rc=0
  wait "$server" || rc=$?
  if [ "$rc" -eq 124 ]; then
    fail "$1: the server's run did not end within $limit s"
  elif [ "$rc" -ne 0 ]; then
    fail "$1: server result $rc"
  fi
  [ "$rc" -eq 0 ] || tail -5 "$work/server.log"
}

get() {
  local client=$1 out=$2
  case $client in
    tftp) timeout "$limit" tftp -m binary 127.0.0.1 -c get firmware.bin "$out" ;;
    atftp) timeout "$limit" atftp --get --remote-file firmware.bin --local-file "$out" 127.0.0.1 ;;
    curl) curl --max-time "$limit" --silent --show-error --output "$out" tftp://127.0.0.1/firmware.bin ;;
  esac
}

for size in 0 1000 1024 499999; do
  head -c "$size" /dev/urandom >"$work/firmware-$size.bin"
  for client in tftp atftp curl; do
    # A server that is broken for one client is broken for all: stop waiting on it.
    if [ "$failures" -ge 3 ]; then
      echo "FAIL: giving up on the downloads after $failures failures"
      break 2
    fi
    rm -f "$work/out"
    start "$work/firmware-$size.bin"
    if ! get "$client" "$work/out"; then
      fail "$client, $size bytes: client failed"
    fi
    finish "$client, $size bytes"
    if cmp -s "$work/firmware-$size.bin" "$work/out"; then
      echo "ok: $client, $size bytes"
    else
      fail "$client, $size bytes: the file differs"
    fi
  done
done

# One run under the dissector: a write request refused, BOOTP answered, the file read.
tshark -i lo -f udp -w "$work/run.pcapng" -q 2>"$work/tshark.log" &
capture=$!
sleep 1.5
start "$work/firmware-1024.bin"
refused=$(cd "$work" && timeout "$limit" tftp -m binary 127.0.0.1 -c put firmware-1000.bin up.bin 2>&1 || true)
[ "$refused" = "Error code 4: Only RRQ is supported!" ] || fail "write request: '$refused'"
timeout "$limit" python3 "$here/bootp_request.py" 0A:5D:E3:01:02:03 127.0.0.1 127.0.0.1 || fail "BOOTP: no answer within $limit s or a wrong one"
get tftp "$work/out" || fail "tftp under capture"
finish "captured run"
sleep 0.5
kill -INT "$capture"
wait "$capture" || true
tshark -r "$work/run.pcapng" -V >"$work/dissected.txt"
bootp=$(tshark -r "$work/run.pcapng" -Y 'bootp.type == 2' | wc -l)
tftp_data=$(tshark -r "$work/run.pcapng" -Y 'tftp.opcode == 3' | wc -l)
errors=$(tshark -r "$work/run.pcapng" -Y 'tftp.error.code == 4' | wc -l)
echo "captured: $bootp BOOTP replies, $tftp_data TFTP data packets, $errors TFTP errors"
[ "$errors" -eq 1 ] || fail "the refusal was not dissected as one TFTP error 4"
[ "$bootp" -eq 1 ] || fail "the BOOTP reply was not dissected as one"
[ "$tftp_data" -eq 3 ] || fail "expected 3 TFTP data packets, dissected $tftp_data"
# The refusal's own "TFTP ERROR packet" warning is the one expected.
if grep -i -E 'malformed|expert info \((warning|error)' "$work/dissected.txt" |
  grep -v 'TFTP ERROR packet'; then
  fail "the dissector reports a problem"
fi

# The simulator's boot loader: sent into it through the control channel, it waits for the magic
# packet with its own MAC (0A-5D-E3 and the three bytes of setting 26), then asks and reads.
if [ -n "$q7sim" ]; then
  "$q7sim" --port 0 --no-discovery --command "setting 26 197121" >/dev/null 2>"$work/sim.log" &
  sim=$!
  for _ in $(seq 100); do
    ss -tln | grep -q '127.0.0.1:58190 ' && break
    sleep 0.05
  done
  ss -tln | grep -q '127.0.0.1:58190 ' || fail "simulator: control channel not open after 5 s"
  exec 3<>/dev/tcp/127.0.0.1/58190
  echo "boot start" >&3
  read -t 5 -r reply <&3 || fail "simulator: no answer to 'boot start' within 5 s"
  timeout "$limit" "$serve" "$work/firmware-1000.bin" --mac 0A:5D:E3:01:02:03 >/dev/null \
    2>"$work/server.log" || fail "simulator: server result $? (124: no end within $limit s)"
  sum=$(python3 -c "import sys; print(sum(open(sys.argv[1], 'rb').read()) % 2**32)" \
    "$work/firmware-1000.bin")
  echo "boot last" >&3
  read -t 5 -r reply <&3 || reply="no answer to 'boot last' within 5 s"
  exec 3>&-
  kill "$sim"
  wait "$sim" || true
  case $reply in
    "ok size=1000 sum=$sum "*) echo "ok: the simulator's boot loader received the file ($reply)" ;;
    *) fail "simulator: '$reply', expected size=1000 sum=$sum"; tail -5 "$work/sim.log" ;;
  esac
fi

[ "$failures" -eq 0 ] && echo "all interoperability checks passed"
exit $((failures > 0))
