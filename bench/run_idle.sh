#!/usr/bin/env bash
# CPU share and wake-ups of the real program when no laser answers, and at a fast exchange rate
# with its windows shown under Xvfb.
#
# usage: bench/run_idle.sh [BUILD_DIR] [SECONDS] [idle|fast] [floor]   (defaults: build, 30, idle)
#
#   idle  the settings point at 127.0.0.1, where nothing listens: every connection is refused.
#   fast  the simulator answers every request after 2 ms (about 450 exchanges a second, a fast
#         serial line), and the program runs under Xvfb with the operator window shown (Xvfb must be installed; the script starts its own server).
#
#   floor in place of the program, flc_bench_floor does the same wake-ups with nothing else:
#         idle: an empty shown window and a 16 ms timer; fast: a blocking client at the
#         simulator's pace. What the program's figures cannot go below on this machine.
#
# Wake-ups are context switches of all the program's threads (voluntary + involuntary) per
# second of wall time. Runs in a private network namespace when it can, as run_cpu_mem.sh does.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
seconds=${2:-30}
mode=${3:-idle}
floor=${4:-}
for exe in fibre-laser-control q7sim flc-seed-settings ${floor:+flc_bench_floor}; do
    [[ -x "$build/$exe" ]] || { echo "missing $build/$exe: build it first" >&2; exit 2; }
done
if [[ -z "${FLC_BENCH_IN_NETNS:-}" ]] && command -v unshare >/dev/null &&
    unshare -rn true 2>/dev/null; then
    exec unshare -rn env FLC_BENCH_IN_NETNS=1 "$0" "$build" "$seconds" "$mode" $floor
fi
[[ -n "${FLC_BENCH_IN_NETNS:-}" ]] && ip link set lo up

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null && { wait "$p" 2>/dev/null || true; }; done
    rm -rf "$work"
}
trap cleanup EXIT

"$build/flc-seed-settings" "$work" 127.0.0.1
platform=(QT_QPA_PLATFORM=offscreen)
if [[ "$mode" == fast ]]; then
    "$build/q7sim" --port 58176 --control-port 0 </dev/null >"$work/sim.out" 2>&1 &
    pids+=($!)
    control_port=
    for _ in $(seq 50); do
        control_port=$(sed -n 's/^q7sim: control on [0-9.]*:\([0-9]*\)$/\1/p' "$work/sim.out")
        [[ -n "$control_port" ]] && break
        sleep 0.1
    done
    [[ -n "$control_port" ]] || { cat "$work/sim.out" >&2; exit 1; }
    exec 3<>"/dev/tcp/127.0.0.1/$control_port"
    echo "fault delay 2" >&3
    exec 3>&-
    Xvfb :57 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
    platform=(DISPLAY=:57 QT_QPA_PLATFORM=xcb)
elif [[ "$mode" != idle ]]; then
    echo "mode must be idle or fast" >&2
    exit 2
fi

program=("$build/fibre-laser-control")
if [[ "$floor" == floor ]]; then
    program=("$build/flc_bench_floor" timer)
    [[ "$mode" == fast ]] && program=("$build/flc_bench_floor" client 58176)
elif [[ -n "$floor" ]]; then
    echo "the fourth argument can only be floor" >&2
    exit 2
fi
(cd "$work" && exec env "${platform[@]}" XDG_RUNTIME_DIR="$work" \
    "${program[@]}" 2>"$work/program.err") &
prog=$!
pids=("$prog" "${pids[@]}")
sleep 3 # past start-up and, when a laser answers, the initial reads
if [[ "$mode" == fast && -z "$floor" ]] && ! grep -q "link: laser answering" "$work/program.err"; then
    echo "program did not reach the simulator:" >&2
    cat "$work/program.err" >&2
    exit 1
fi

sim_requests() {
    [[ "$mode" == fast ]] || { echo 0; return; }
    local line
    exec 3<>"/dev/tcp/127.0.0.1/$control_port"
    echo stats >&3
    read -r line <&3
    exec 3>&-
    sed -n 's/.*requests=\([0-9]*\).*/\1/p' <<<"$line"
}
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
switches() {
    cat /proc/"$1"/task/*/status | awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n }'
}
tck=$(getconf CLK_TCK)
q0=$(sim_requests); c0=$(cpu_ticks "$prog"); s0=$(switches "$prog"); t0=$(date +%s.%N)
sleep "$seconds"
c1=$(cpu_ticks "$prog"); s1=$(switches "$prog"); t1=$(date +%s.%N); q1=$(sim_requests)
threads=$(ls /proc/"$prog"/task | wc -l)
awk -v mode="$mode" -v floor="${floor:+ (floor)}" -v t0="$t0" -v t1="$t1" -v c0="$c0" -v c1="$c1" -v s0="$s0" -v s1="$s1" \
    -v tck="$tck" -v th="$threads" -v q0="$q0" -v q1="$q1" 'BEGIN {
    wall = t1 - t0
    printf "mode                 %s%s, %.1f s, %d threads\n", mode, floor, wall, th
    printf "program CPU share    %.2f %% of one core\n", 100 * (c1 - c0) / tck / wall
    printf "wake-ups per second  %.0f\n", (s1 - s0) / wall
    if (q1 > q0) printf "exchanges per second %.0f\n", (q1 - q0) / wall
}'
if [[ "$mode" == fast && -z "$floor" ]]; then
    n=$(grep -c . "$work/program.err" || true)
    echo "stderr lines         $n"
fi
