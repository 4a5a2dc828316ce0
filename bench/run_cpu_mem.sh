#!/usr/bin/env bash
# CPU share and memory of the real program while it polls the simulator over loopback TCP.
#
# usage: bench/run_cpu_mem.sh [BUILD_DIR] [SECONDS]     (defaults: build, 30)
#
# The program always connects to port 58176, so when it can, the script runs in a private
# network namespace (unshare -rn): its loopback is its own and another simulator on this
# machine neither collides nor gets polled by mistake.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
seconds=${2:-30}
for exe in fibre-laser-control q7sim flc-seed-settings; do
    [[ -x "$build/$exe" ]] || { echo "missing $build/$exe: build it first" >&2; exit 2; }
done

if [[ -z "${FLC_BENCH_IN_NETNS:-}" ]] && command -v unshare >/dev/null &&
    unshare -rn true 2>/dev/null; then
    exec unshare -rn env FLC_BENCH_IN_NETNS=1 "$0" "$build" "$seconds"
fi
if [[ -n "${FLC_BENCH_IN_NETNS:-}" ]]; then
    ip link set lo up
    echo "private network namespace: own loopback"
elif (exec 3<>/dev/tcp/127.0.0.1/58176) 2>/dev/null; then
    echo "port 58176 is in use and no private network namespace is available" >&2
    exit 1
fi

work=$(mktemp -d)
sim_pid=
prog_pid=
cleanup() {
    [[ -n "$prog_pid" ]] && kill -TERM "$prog_pid" 2>/dev/null && wait "$prog_pid" 2>/dev/null
    [[ -n "$sim_pid" ]] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$build/flc-seed-settings" "$work" 127.0.0.1

"$build/q7sim" --port 58176 --control-port 0 </dev/null >"$work/sim.out" 2>&1 &
sim_pid=$!
control_port=
for _ in $(seq 50); do
    control_port=$(sed -n 's/^q7sim: control on [0-9.]*:\([0-9]*\)$/\1/p' "$work/sim.out")
    [[ -n "$control_port" ]] && break
    sleep 0.1
done
[[ -n "$control_port" ]] || { cat "$work/sim.out" >&2; exit 1; }

sim_stats() { # prints "requests responses"
    local line
    exec 3<>"/dev/tcp/127.0.0.1/$control_port"
    echo stats >&3
    read -r line <&3
    exec 3>&-
    sed -n 's/.*requests=\([0-9]*\).*responses=\([0-9]*\).*/\1 \2/p' <<<"$line"
}
cpu_ticks() { # utime + stime, fields 14 and 15 of /proc/PID/stat (after the command name)
    local rest
    rest=$(sed 's/^.*) //' "/proc/$1/stat")
    awk '{ print $12 + $13 }' <<<"$rest"
}
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }

(cd "$work" && exec env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" \
    "$build/fibre-laser-control" 2>"$work/program.err") &
prog_pid=$!

for _ in $(seq 100); do
    grep -q "link: laser answering" "$work/program.err" && break
    sleep 0.1
done
grep -q "link: laser answering" "$work/program.err" ||
    { echo "program did not reach the simulator:" >&2; cat "$work/program.err" >&2; exit 1; }
sleep 1 # past the initial reads

tck=$(getconf CLK_TCK)
read -r req0 resp0 < <(sim_stats)
prog0=$(cpu_ticks "$prog_pid")
sim0=$(cpu_ticks "$sim_pid")
t0=$(date +%s.%N)
sleep "$seconds"
t1=$(date +%s.%N)
prog1=$(cpu_ticks "$prog_pid")
sim1=$(cpu_ticks "$sim_pid")
read -r req1 resp1 < <(sim_stats)
rss=$(status_kb "$prog_pid" VmRSS)
hwm=$(status_kb "$prog_pid" VmHWM)
events=$(wc -l <"$work/program.err")
timeouts=$(grep -c "timed out\|no response in time" "$work/program.err" || true)

awk -v t0="$t0" -v t1="$t1" -v p0="$prog0" -v p1="$prog1" -v s0="$sim0" -v s1="$sim1" \
    -v tck="$tck" -v q0="$req0" -v q1="$req1" -v r0="$resp0" -v r1="$resp1" \
    -v rss="$rss" -v hwm="$hwm" -v ev="$events" -v to="$timeouts" 'BEGIN {
    wall = t1 - t0
    printf "wall time                 %.1f s\n", wall
    printf "program CPU share         %.1f %% of one core (utime+stime %.2f s)\n", \
        100 * (p1 - p0) / tck / wall, (p1 - p0) / tck
    printf "simulator CPU share       %.1f %% of one core\n", 100 * (s1 - s0) / tck / wall
    printf "program VmRSS / VmHWM     %d kB / %d kB\n", rss, hwm
    printf "requests seen by sim      %d (%.0f per s)\n", q1 - q0, (q1 - q0) / wall
    printf "responses sent by sim     %d (%.0f per s)\n", r1 - r0, (r1 - r0) / wall
    printf "program CPU per exchange  %.1f us\n", 1e6 * (p1 - p0) / tck / (q1 - q0 > 0 ? q1 - q0 : 1)
    printf "link events on stderr     %d lines, %d time-outs\n", ev, to
}'
