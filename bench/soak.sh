#!/usr/bin/env bash
# Soak: the real program polls the simulator for a while under random faults injected through
# the simulator's control channel; then the faults stop and polling must resume.
#
# usage: bench/soak.sh [--seed N] [--build DIR | --no-build DIR] [--settle S] [--sample S]
#                      [--control-port N] [--keep] [SECONDS]
#
#   SECONDS         how long faults are injected (default 60)
#   --seed N        seed of the fault schedule (default 1): same seed, same faults in the same order
#   --build DIR     build folder; configured with sanitizers when it has no CMake cache yet, and
#                   the three programs are (re)built in it (default build/soak)
#   --no-build DIR  use the programs already in DIR as they are
#   --settle S      time without faults at the end, in which polling must resume (default 10)
#   --sample S      interval of the memory and exchange samples (default 10)
#   --control-port  the simulator's control channel (default 58190)
#   --keep          keep the run folder (it is always kept on failure)
#
# Exit status: 0 when the program ran through and polling resumed after the last fault, 1 on a
# crash, a sanitizer report, an unclean close or polling that did not resume, 2 on a setup error.
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
args=("$@")
seed=1
build=$top/build/soak
do_build=1
settle=10
sample=10
control_port=58190
keep=0
seconds=60
while [[ $# -gt 0 ]]; do
    case $1 in
    --seed) seed=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --no-build) build=$2; do_build=0; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --sample) sample=$2; shift 2 ;;
    --control-port) control_port=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,/^$/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    [0-9]*) seconds=$1; shift ;;
    *) echo "unknown argument: $1 (try --help)" >&2; exit 2 ;;
    esac
done
for n in "$seed" "$settle" "$sample" "$control_port" "$seconds"; do
    [[ $n =~ ^[0-9]+$ ]] || { echo "not a whole number: $n" >&2; exit 2; }
done
[[ $build = /* ]] || build=$top/$build

# Build outside the private namespace below, once.
if [[ -z "${FLC_SOAK_IN_NETNS:-}" && $do_build -eq 1 ]]; then
    if [[ ! -f $build/CMakeCache.txt ]]; then
        cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLC_SANITIZE=ON \
            -DFLC_TESTS=OFF -DFLC_BENCH=OFF >/dev/null || exit 2
    fi
    cmake --build "$build" -j 2 --target fibre-laser-control q7sim flc-seed-settings >/dev/null ||
        { echo "build failed in $build" >&2; exit 2; }
fi
for exe in fibre-laser-control q7sim flc-seed-settings; do
    [[ -x $build/$exe ]] || { echo "missing $build/$exe" >&2; exit 2; }
done

# The program always connects to port 58176: run in a private network namespace when possible,
# so its loopback is its own and no other simulator on this machine gets polled or disturbed.
if [[ -z "${FLC_SOAK_IN_NETNS:-}" ]] && command -v unshare >/dev/null &&
    unshare -rn true 2>/dev/null; then
    exec unshare -rn env FLC_SOAK_IN_NETNS=1 "$0" "${args[@]}" --no-build "$build"
fi
if [[ -n "${FLC_SOAK_IN_NETNS:-}" ]]; then
    ip link set lo up
elif (exec 3<>/dev/tcp/127.0.0.1/58176) 2>/dev/null; then
    echo "port 58176 is in use and no private network namespace is available" >&2
    exit 2
fi

trap '' PIPE # a write to a closed control connection fails instead of ending the script
# A small quarantine: ASan's default 256 MB of freed blocks would show as RSS growth for minutes.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=16}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp}

mkdir -p "$top/build"
work=$(mktemp -d "$top/build/soak-run.XXXXXX")
sim_pid=
prog_pid=
failed=0
cleanup() {
    [[ -n $prog_pid ]] && kill -KILL "$prog_pid" 2>/dev/null
    [[ -n $sim_pid ]] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    if [[ $keep -eq 0 && $failed -eq 0 ]]; then
        rm -rf "$work"
    else
        echo "run folder kept: $work"
    fi
}
trap cleanup EXIT

ms() { date +%s%3N; }
alive() { [[ -r /proc/$1/status ]] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status"; }
# One control line, one reply line.
ctl() {
    local reply
    exec 4<>"/dev/tcp/127.0.0.1/$control_port" 2>/dev/null || { echo "(no connection)"; return 1; }
    printf '%s\n' "$1" >&4
    IFS= read -r -t 5 reply <&4 || reply="(no reply)"
    exec 4>&-
    echo "$reply"
}
stats() { # "requests responses" as counted by the simulator
    ctl stats | sed -n 's/.*requests=\([0-9]*\).*responses=\([0-9]*\).*/\1 \2/p'
}
rss_kb() { # "gone" once the process has ended
    local v
    v=$(awk '$1 == "VmRSS:" { print $2 }' "/proc/$1/status" 2>/dev/null)
    echo "${v:-gone}"
}

"$build/q7sim" --port 58176 --control-port "$control_port" </dev/null >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    grep -qs "control on" "$work/sim.out" && break
    alive "$sim_pid" || break
    sleep 0.1
done
grep -qs "control on" "$work/sim.out" || { cat "$work/sim.out" >&2; failed=1; exit 2; }

"$build/flc-seed-settings" "$work" 127.0.0.1 || { failed=1; exit 2; }
(cd "$work" && exec env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" \
    "$build/fibre-laser-control" >"$work/program.out" 2>"$work/program.err") &
prog_pid=$!
for _ in $(seq 300); do
    grep -qs "link: laser answering" "$work/program.err" && break
    alive "$prog_pid" || break
    sleep 0.1
done
if ! grep -qs "link: laser answering" "$work/program.err"; then
    echo "the program did not reach the simulator:" >&2
    cat "$work/program.err" >&2
    failed=1
    exit 2
fi

echo "soak: seed $seed, $seconds s of faults then $settle s without, build $build"
echo "soak: run folder $work"

# The fault schedule: every 0.5-2 s one event. Lasting faults (a delay on every response,
# every Nth response dropped, split or padded responses, an alarm, the key off) are undone by a
# later step, so several overlap at times.
RANDOM=$seed
R=0
rnd() { R=$(($1 + RANDOM % ($2 - $1 + 1))); }
declare -A undo_at=() # control line -> time (ms) at which to send it
declare -A count=()
events=0
errors=0
send() {
    local reply
    reply=$(ctl "$1")
    printf '%6d %s -> %s\n' $(($(ms) - start)) "$1" "$reply" >>"$work/control.log"
    if [[ $reply != ok* ]]; then
        echo "  control '$1': $reply"
        errors=$((errors + 1))
    fi
}
inject() {
    local kind line now undo=
    now=$(ms)
    rnd 0 12
    case $R in
    0) rnd 1 5; kind=drop; line="fault drop $R" ;;
    1) rnd 1 5; kind=corrupt; line="fault corrupt $R" ;;
    2) rnd 1 5; kind=stray; line="fault stray $R" ;;
    3) rnd 1 300; kind=garbage; line="fault garbage $R" ;;
    4) kind=close; line="fault close" ;;
    5) kind=close-next; line="fault close next" ;;
    6) rnd 2 10; kind=drop-every; line="fault drop-every $R"; undo="fault drop-every 0" ;;
    7) rnd 100 2500; kind=delay; line="fault delay $R"; undo="fault delay 0" ;;
    8) rnd 2 8; kind="split"; line="fault split $R"; undo="fault split 1" ;;
    9) rnd 1 20; kind=pad; line="fault pad $R"; undo="fault pad 0" ;;
    10 | 11) rnd 0 15; kind=alarm; line="alarm $R on"; undo="alarm $R off" ;;
    12) kind=key-cycle; line="key off"; undo="key on" ;;
    esac
    case $kind in
    drop-every | delay | split | pad | alarm | key-cycle)
        rnd 1000 6000
        undo_at[$undo]=$((now + R))
        ;;
    esac
    send "$line"
    count[$kind]=$((${count[$kind]:-0} + 1))
    events=$((events + 1))
}
undo_due() {
    local line now
    now=$(ms)
    for line in "${!undo_at[@]}"; do
        if ((undo_at[$line] <= now)); then
            send "$line"
            unset "undo_at[$line]"
        fi
    done
}
report_sample() {
    local t=$1 s active
    s=$(stats)
    active=$(ctl status | sed -n 's/.* faults=//p')
    printf '  [%4d s] rss %6s kB  sim requests/responses %-13s events %3d  now: %s\n' \
        "$t" "$(rss_kb "$prog_pid")" "${s/ //}" "$events" "${active:-?}"
}

start=$(ms)
end=$((start + seconds * 1000))
next_sample=$start
rss_first=$(rss_kb "$prog_pid")
report_sample 0
next_sample=$((start + sample * 1000))
while (($(ms) < end)); do
    alive "$prog_pid" || break
    undo_due
    inject
    rnd 500 2000
    sleep "$((R / 1000)).$(printf '%03d' $((R % 1000)))"
    if (($(ms) >= next_sample)); then
        report_sample $((($(ms) - start) / 1000))
        next_sample=$((next_sample + sample * 1000))
    fi
done

crashed=0
if alive "$prog_pid"; then
    # Faults off: undo every lasting one, then give the link time to come back.
    for line in "${!undo_at[@]}"; do send "$line"; done
    send "fault none"
    last_fault_offset=$(stat -c %s "$work/program.err")
    echo "soak: faults stopped after $events events; $settle s without faults"
    sleep "$((settle / 2))"
    read -r req0 resp0 < <(stats)
    sleep "$((settle - settle / 2))"
    read -r req1 resp1 < <(stats)
    report_sample $((($(ms) - start) / 1000))
    rss_last=$(rss_kb "$prog_pid")
fi
alive "$prog_pid" || crashed=1

echo "faults: $(for k in "${!count[@]}"; do printf '%s %s\n' "$k" "${count[$k]}"; done | sort |
    paste -sd, - | sed 's/,/, /g'); control errors: $errors"

resumed=0
if [[ $crashed -eq 0 ]]; then
    last_link=$(grep -a "link: \(laser answering\|NO COMMS\)" "$work/program.err" | tail -n 1)
    after=$(tail -c +"$((last_fault_offset + 1))" "$work/program.err" |
        grep -a -c "link: laser answering")
    echo "polling in the last $((settle - settle / 2)) s: requests ${req0:-?} -> ${req1:-?}," \
        "responses ${resp0:-?} -> ${resp1:-?}"
    echo "last link line: ${last_link:-none} ($after 'laser answering' lines after the last fault)"
    # On Ethernet "laser answering" only follows the TCP connection, so the simulator's counters
    # decide: at least 10 answered requests a second (a laser answers within milliseconds).
    window=$((settle - settle / 2))
    if [[ -n ${req1:-} && -n ${req0:-} ]] && ((req1 > req0 && resp1 - resp0 >= 10 * window)) &&
        [[ $last_link == *"laser answering"* ]]; then
        resumed=1
    fi
    echo "rss: $rss_first kB at the start, $rss_last kB at the end," \
        "peak $(awk '$1 == "VmHWM:" { print $2 }' "/proc/$prog_pid/status") kB"
    # Close it the way a user's session ends (SIGTERM: close routine, settings saved).
    kill -TERM "$prog_pid"
    for _ in $(seq 300); do
        alive "$prog_pid" || break
        sleep 0.1
    done
fi
if alive "$prog_pid"; then
    echo "program did not close within 30 s of SIGTERM"
    status=timeout
else
    wait "$prog_pid"
    status=$?
fi
prog_pid=
if [[ $status == 0 ]]; then
    echo "program: exit status 0 after SIGTERM"
elif [[ $status =~ ^[0-9]+$ ]] && ((status > 128)); then
    echo "program: ended by signal $((status - 128)) (exit status $status)"
else
    echo "program: exit status $status"
fi
alive "$sim_pid" || echo "simulator: not running any more"

reports=$(grep -a -E "ERROR: (Address|Leak|Thread|Memory)Sanitizer|runtime error:|SUMMARY: " \
    "$work/program.err" "$work/sim.out")
if [[ -n $reports ]]; then
    echo "sanitizer reports:"
    echo "$reports" | head -n 20
    echo "(full output in $work/program.err)"
else
    echo "sanitizer reports: none"
fi

if [[ $crashed -eq 1 ]]; then
    echo "FAIL: the program ended during the soak"
    failed=1
elif [[ $status != 0 || -n $reports ]] || ! alive "$sim_pid"; then
    echo "FAIL: unclean end or sanitizer report"
    failed=1
elif [[ $resumed -eq 0 ]]; then
    echo "FAIL: polling did not resume after the last fault"
    failed=1
else
    echo "PASS"
fi
exit "$failed"
