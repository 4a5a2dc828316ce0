#!/usr/bin/env bash
# Time to serve a 499 999-byte file to the same tftp-hpa client: the program's boot server
# (flc-boot-serve) against tftp-hpa's own server (in.tftpd), alternating, several rounds, in a
# network namespace of its own on its loopback interface (run as root). Prints each round and the median ratio.
#
#   bench/tftp_bench.sh BUILD/tests/flc-boot-serve [ROUNDS]
#
# Build flc-boot-serve optimised, e.g.:
#   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLC_GUI=OFF -DFLC_BENCH=OFF
#   ninja -C build/rel flc-boot-serve
set -euo pipefail

serve=$1
rounds=${2:-9}

if [ -z "${FLC_IN_NETNS:-}" ]; then
  for tool in tftp in.tftpd unshare ip ss; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 1; }
  done
  # A new network namespace as root (not a user namespace): in.tftpd drops its privileges to an
  # unprivileged user, which a user namespace cannot map.
  [ "$(id -u)" -eq 0 ] || { echo "run as root"; exit 1; }
  FLC_IN_NETNS=1 exec unshare -n "$0" "$@"
fi
ip link set lo up

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
head -c 499999 /dev/urandom >"$work/firmware.bin"
# in.tftpd reads as an unprivileged user.
chmod 755 "$work"
chmod 644 "$work/firmware.bin"

listening() {
  for _ in $(seq 200); do
    ss -uln | grep -q -E ':69 ' && return 0
    sleep 0.01
  done
  echo "no server on port 69" >&2
  exit 1
}

# Milliseconds (3 decimals) the client takes to fetch the file; checks what arrived.
fetch() {
  rm -f "$work/out"
  local start end
  start=$(date +%s%N)
  tftp -m binary 127.0.0.1 -c get firmware.bin "$work/out"
  end=$(date +%s%N)
  cmp -s "$work/firmware.bin" "$work/out" || { echo "the file differs" >&2; exit 1; }
  echo "scale=3; ($end - $start) / 1000000" | bc
}

ours=()
stock=()
for round in $(seq "$rounds"); do
  in.tftpd -4 -L -s "$work" -a :69 &
  tftpd=$!
  listening
  t_stock=$(fetch)
  kill "$tftpd"
  wait "$tftpd" 2>/dev/null || true

  "$serve" "$work/firmware.bin" >/dev/null 2>"$work/server.log" &
  server=$!
  listening
  t_ours=$(fetch)
  wait "$server"

  stock+=("$t_stock")
  ours+=("$t_ours")
  printf 'round %d: in.tftpd %8.3f ms   boot server %8.3f ms   ratio %.2f\n' "$round" \
    "$t_stock" "$t_ours" "$(echo "scale=4; $t_ours / $t_stock" | bc)"
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
m_stock=$(median "${stock[@]}")
m_ours=$(median "${ours[@]}")
printf 'median: in.tftpd %.3f ms, boot server %.3f ms, ratio %.2f (%d rounds)\n' "$m_stock" \
  "$m_ours" "$(echo "scale=4; $m_ours / $m_stock" | bc)" "$rounds"
