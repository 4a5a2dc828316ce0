#!/usr/bin/env bash
# Builds the program and the laser simulator, starts the simulator on 127.0.0.1:58176 and runs
# the program against it over TCP. The program keeps its settings in ./run/Q7Settings.ini.
# Stop with Ctrl-C (or close the window): the program closes in order and saves its settings.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLC_TESTS=OFF >/dev/null
cmake --build build --target fibre-laser-control q7sim flc-seed-settings

mkdir -p run
sim_log=run/q7sim.log
build/q7sim --port 58176 --control-port 58190 >"$sim_log" 2>&1 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q "laser on" "$sim_log" 2>/dev/null && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$sim_log"; echo "simulator failed to start" >&2; exit 1; }
  sleep 0.1
done
cat "$sim_log"
echo "simulator control channel: socat - TCP:127.0.0.1:58190   (try: help, key off, alarm 8 on)"

# Point a settings file at the simulator (other settings in an existing file are kept).
build/flc-seed-settings run 127.0.0.1
cd run
exec_status=0
../build/fibre-laser-control || exec_status=$?
exit "$exec_status"
