#!/usr/bin/env bash
# Soak: the real program polls the simulator for a while under random faults injected through
# the simulator's control channel, while a second instance polls a serial link that is pulled
# and plugged back, a third runs over a USB Box that goes and comes back, and flc runs the
# service jobs against a simulator of its own that is faulted too. Then the faults stop: polling
# must resume everywhere, the jobs must succeed, and the processes must close cleanly with flat
# memory, descriptors and threads, well-formed logger files and intact settings files.
#
# usage: bench/soak.sh [--seed N] [--build DIR | --no-build DIR] [--settle S] [--sample S]
#                      [--warmup S] [--control-port N] [--keep] [SECONDS]
#
#   SECONDS         how long faults are injected (default 60)
#   --seed N        seed of the fault schedule (default 1): same seed, same faults in the same order
#   --build DIR     build folder; configured with sanitizers when it has no CMake cache yet, and
#                   the four programs are (re)built in it (default build/soak)
#   --no-build DIR  use the programs already in DIR as they are
#   --settle S      time without faults at the end, in which polling must resume (default 10)
#   --sample S      interval of the memory, descriptor and exchange samples (default 10)
#   --warmup S      when the early samples of the flatness checks begin (default: a fifth of
#                   SECONDS, at least 60 s, at most 600 s); they go on for a minute, or a
#                   quarter of the time left if less
#   --control-port  the control channel of the program's simulator (default 58190)
#   --keep          keep the run folder (it is always kept on failure)
#
# Exit status: 0 when everything held, 1 on a crash, a sanitizer report, an unclean close, polling
# that did not resume, a job that failed without faults or whose output was wrong, growth of
# memory, descriptors or threads past the tolerance, a malformed logger file or a damaged
# settings file; 2 on a setup error.
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
args=("$@")
seed=1
build=$top/build/soak
do_build=1
settle=10
sample=10
warmup=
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
    --warmup) warmup=$2; shift 2 ;;
    --control-port) control_port=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '9,/^$/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    [0-9]*) seconds=$1; shift ;;
    *) echo "unknown argument: $1 (try --help)" >&2; exit 2 ;;
    esac
done
if [[ -z $warmup ]]; then
    warmup=$((seconds / 5 < 60 ? 60 : (seconds / 5 > 600 ? 600 : seconds / 5)))
fi
for n in "$seed" "$settle" "$sample" "$warmup" "$control_port" "$seconds"; do
    [[ $n =~ ^[0-9]+$ ]] || { echo "not a whole number: $n" >&2; exit 2; }
done
((warmup > seconds)) && warmup=$seconds
[[ $build = /* ]] || build=$top/$build
programs=(fibre-laser-control q7sim flc flc-seed-settings)

# Build outside the private namespace below, once.
if [[ -z "${FLC_SOAK_IN_NETNS:-}" && $do_build -eq 1 ]]; then
    if [[ ! -f $build/CMakeCache.txt ]]; then
        cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLC_SANITIZE=ON \
            -DFLC_TESTS=OFF -DFLC_BENCH=OFF >/dev/null || exit 2
    fi
    cmake --build "$build" -j 2 --target "${programs[@]}" >/dev/null ||
        { echo "build failed in $build" >&2; exit 2; }
fi
for exe in "${programs[@]}"; do
    [[ -x $build/$exe ]] || { echo "missing $build/$exe" >&2; exit 2; }
done

# The program always connects to port 58176: run in a private network namespace when possible,
# so its loopback is its own and no other simulator on this machine gets polled or disturbed.
# With a private mount namespace as well, the serial devices the program scans for (/dev/ttyUSB0,
# /dev/ttyACM0 and the USB Box's product string in /sys/class/tty) can be pseudo-terminals.
if [[ -z "${FLC_SOAK_IN_NETNS:-}" ]] && command -v unshare >/dev/null; then
    if unshare -rnm true 2>/dev/null; then
        exec unshare -rnm env FLC_SOAK_IN_NETNS=1 FLC_SOAK_MOUNTS=1 "$0" "${args[@]}" \
            --no-build "$build"
    elif unshare -rn true 2>/dev/null; then
        exec unshare -rn env FLC_SOAK_IN_NETNS=1 "$0" "${args[@]}" --no-build "$build"
    fi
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
sanitized=0
grep -qs '^FLC_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && sanitized=1

mkdir -p "$top/build"
work=$(mktemp -d "$top/build/soak-run.XXXXXX")
files() { python3 "$top/bench/soak_files.py" "$@"; }
sim_pid=
prog_pid=
declare -A pids=() # name -> pid of every other process started here
failed=0
problems=()
problem() { # a failed check: printed now, listed again at the end
    echo "  PROBLEM: $*"
    problems+=("$*")
}
cleanup() {
    local name
    [[ -n $prog_pid ]] && kill -KILL "$prog_pid" 2>/dev/null
    for name in "${!pids[@]}"; do
        kill -KILL "${pids[$name]}" 2>/dev/null
    done
    [[ -n $sim_pid ]] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    if [[ $keep -eq 0 && $failed -eq 0 ]]; then
        rm -rf "$work"
    else
        echo "run folder kept: $work"
    fi
}
trap cleanup EXIT

ms() { date +%s%3N; }
alive() { [[ -r /proc/$1/status ]] && ! grep -qs '^State:[[:space:]]*Z' "/proc/$1/status"; }
# One control line, one reply line; HOST and PORT default to the program's simulator.
ctl() {
    local reply
    exec 4<>"/dev/tcp/${2:-127.0.0.1}/${3:-$control_port}" 2>/dev/null ||
        { echo "(no connection)"; return 1; }
    printf '%s\n' "$1" >&4
    IFS= read -r -t 5 reply <&4 || reply="(no reply)"
    exec 4>&-
    echo "$reply"
}
stats() { # "requests responses" as counted by the simulator
    ctl stats "$@" | sed -n 's/.*requests=\([0-9]*\).*responses=\([0-9]*\).*/\1 \2/p'
}
rss_kb() { # "gone" once the process has ended
    local v
    v=$(awk '$1 == "VmRSS:" { print $2 }' "/proc/$1/status" 2>/dev/null)
    echo "${v:-gone}"
}
proc_sample() { # "rss-kB descriptors threads" of a process
    local rss thr fds
    rss=$(awk '$1 == "VmRSS:" { print $2 }' "/proc/$1/status" 2>/dev/null)
    thr=$(awk '$1 == "Threads:" { print $2 }' "/proc/$1/status" 2>/dev/null)
    fds=$(ls "/proc/$1/fd" 2>/dev/null | wc -l)
    echo "${rss:-gone} ${fds:-gone} ${thr:-gone}"
}
wait_for() { # FILE TEXT TENTHS [PID]: true once FILE holds TEXT
    local _
    for _ in $(seq "$3"); do
        grep -qs -- "$2" "$1" && return 0
        [[ -n ${4:-} ]] && ! alive "$4" && return 1
        sleep 0.1
    done
    grep -qs -- "$2" "$1"
}
sanitizer_reports() { # the report lines in the given files
    grep -a -H -E "ERROR: (Address|Leak|Thread|Memory)Sanitizer|runtime error:|SUMMARY: " "$@" \
        2>/dev/null
}
# The program offscreen in FOLDER (its settings file and runtime folder there); no descriptors of
# the script's own go with it.
start_program() { # FOLDER ERRFILE -> pid in $started
    mkdir -p "$1/runtime" && chmod 700 "$1/runtime"
    (cd "$1" && exec env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$1/runtime" \
        "$build/fibre-laser-control" >"$1/program.out" 2>"$2" 7>&- 8>&-) &
    started=$!
}
# SIGTERM, as a user's session ends (close routine, settings saved). Not in a subshell: only this
# shell can wait for its children.
close_program() { # PID -> closed: its exit status, "timeout" when it did not end within 30 s
    local _
    kill -TERM "$1" 2>/dev/null
    for _ in $(seq 300); do
        alive "$1" || break
        sleep 0.1
    done
    if alive "$1"; then
        kill -KILL "$1" 2>/dev/null
        wait "$1" 2>/dev/null
        closed=timeout
    else
        wait "$1"
        closed=$?
    fi
}
describe_status() {
    if [[ $1 == 0 ]]; then
        echo "exit status 0 after SIGTERM"
    elif [[ $1 =~ ^[0-9]+$ ]] && (($1 > 128)); then
        echo "ended by signal $(($1 - 128)) (exit status $1)"
    elif [[ $1 == timeout ]]; then
        echo "still running 30 s after SIGTERM (killed)"
    else
        echo "exit status $1"
    fi
}

# ---- What can run here -------------------------------------------------------------------------

serial=0
serial_reason="no private mount namespace to put pseudo-terminals at /dev/ttyUSB0 and /dev/ttyACM0"
if [[ -n "${FLC_SOAK_MOUNTS:-}" ]]; then
    # /dev and /sys/class/tty of this namespace only: a tmpfs with the usual nodes bound in, a
    # devpts instance of its own, and a lock folder of its own for the serial ports' lock files.
    setup_devices() {
        local stage=$work/dev-stage f
        mkdir -p "$stage" &&
            mount -t tmpfs -o mode=755 soak-dev "$stage" &&
            mkdir "$stage/pts" "$stage/shm" &&
            mount -t devpts -o newinstance,ptmxmode=0666,mode=620 soak-pts "$stage/pts" &&
            mount -t tmpfs -o mode=1777 soak-shm "$stage/shm" &&
            ln -s pts/ptmx "$stage/ptmx" || return 1
        for f in null zero full random urandom tty; do
            touch "$stage/$f" && mount --bind "/dev/$f" "$stage/$f" || return 1
        done
        ln -s /proc/self/fd "$stage/fd" && ln -s fd/0 "$stage/stdin" &&
            ln -s fd/1 "$stage/stdout" && ln -s fd/2 "$stage/stderr" &&
            mount --move "$stage" /dev &&
            mount -t tmpfs -o mode=755 soak-tty /sys/class/tty || return 1
        if [[ -d /run/lock ]]; then
            mount -t tmpfs -o mode=1777 soak-lock /run/lock || return 1
        fi
        # The USB device the box's tty hangs off, with the product string the program looks for.
        mkdir -p "/sys/class/tty/.usb/1-2/1-2:1.0" &&
            echo 2047 >/sys/class/tty/.usb/1-2/idVendor &&
            echo "IAR Virtual COM port" >/sys/class/tty/.usb/1-2/product
    }
    if setup_devices 2>"$work/devices.err"; then
        serial=1
    else
        serial_reason="could not set up the devices: $(tr '\n' ' ' <"$work/devices.err")"
    fi
fi
flash=0
flash_reason="no private network namespace: the boot loader's ports 9, 67, 68 and 69 would be the host's"
if [[ -n "${FLC_SOAK_IN_NETNS:-}" ]]; then
    flash=1
fi

# ---- The program's simulator and the program (instance A: Ethernet, with the TCP faults) -------

"$build/q7sim" --port 58176 --control-port "$control_port" </dev/null >"$work/sim.out" 2>&1 &
sim_pid=$!
wait_for "$work/sim.out" "control on" 100 "$sim_pid" || { cat "$work/sim.out" >&2; failed=1; exit 2; }

# Every instance logs events to a folder of its own: all states, temperatures every 5 minutes.
logging=(LoggingEnabled=1 LogAllStates=1 LogStates=0 LogTemperatures=1 LogTemperatureInterval=5)
seed_settings() { # FOLDER FIELD=VALUE...
    local folder=$1
    shift
    mkdir -p "$folder/log" &&
        "$build/flc-seed-settings" "$folder" 127.0.0.1 &&
        files settings "$folder/Q7Settings.ini" "LoggingFolder=$folder/log" "${logging[@]}" "$@"
}
a=$work/a
seed_settings "$a" || { failed=1; exit 2; }
start_program "$a" "$work/program.err"
prog_pid=$started
if ! wait_for "$work/program.err" "link: laser answering" 300 "$prog_pid"; then
    echo "the program did not reach the simulator:" >&2
    cat "$work/program.err" >&2
    failed=1
    exit 2
fi

# ---- flc's simulator (its own address) ----------------------------------------------------------

jobs_dir=$work/jobs
mkdir -p "$jobs_dir"
"$build/q7sim" --address 127.0.0.2 --port 0 --control-port 0 --no-discovery </dev/null \
    >"$work/jobs-sim.out" 2>"$work/jobs-sim.err" &
pids[jobs-sim]=$!
wait_for "$work/jobs-sim.out" "control on" 100 "${pids[jobs-sim]}" ||
    { cat "$work/jobs-sim.out" "$work/jobs-sim.err" >&2; failed=1; exit 2; }
s_port=$(sed -n 's/^q7sim: laser on 127.0.0.2:\([0-9]*\)$/\1/p' "$work/jobs-sim.out")
s_control=$(sed -n 's/^q7sim: control on 127.0.0.2:\([0-9]*\)$/\1/p' "$work/jobs-sim.out")
s_link=127.0.0.2:$s_port

# ---- The serial link (instance B) and the USB Box (instance C), each on a simulator of its own --

# The pty simulators take control lines on standard input (a FIFO kept open here) and answer
# each with one line on standard output.
declare -A ctl_fd=([serial]=7 [box]=8)
pctl() { # NAME LINE -> the reply line
    local out=$work/$1-sim.out before n _
    before=$(wc -l <"$out")
    printf '%s\n' "$2" >&"${ctl_fd[$1]}"
    for _ in $(seq 250); do
        n=$(wc -l <"$out")
        ((n > before)) && break
        sleep 0.02
    done
    sed -n "$((before + 1))p" "$out" | grep . || echo "(no reply)"
}
pty_responses() { # responses the pty simulator NAME has sent
    pctl "$1" "pty status" | sed -n 's/.* responses=\([0-9]*\).*/\1/p'
}
start_pty_sim() { # NAME PTY-OPTION DEVICE
    local fd=${ctl_fd[$1]}
    mkfifo "$work/$1-sim.in" || return 1
    eval "exec $fd<>\"\$work/\$1-sim.in\""
    "$build/q7sim" "$2" "$3" --command "key on" <"$work/$1-sim.in" >"$work/$1-sim.out" \
        2>"$work/$1-sim.err" 7>&- 8>&- &
    pids[$1-sim]=$!
    wait_for "$work/$1-sim.out" " on $3 -> " 100 "${pids[$1-sim]}"
}
box_sysfs() { # on|off: the box's sysfs entry comes and goes with its device, as on a real unplug
    if [[ $1 == on ]]; then
        mkdir -p /sys/class/tty/ttyACM0 && ln -sfn ../.usb/1-2/1-2:1.0 /sys/class/tty/ttyACM0/device
    else
        rm -rf /sys/class/tty/ttyACM0
    fi
}

b=$work/b
c=$work/c
if ((serial)); then
    box_sysfs on
    if ! start_pty_sim serial --pty /dev/ttyUSB0 || ! start_pty_sim box --usb-box-pty /dev/ttyACM0; then
        cat "$work"/*-sim.err >&2
        failed=1
        exit 2
    fi
    # B: serial port COM 11 (/dev/ttyUSB0) at 115200 baud.
    seed_settings "$b" PortType=0 SerialPortNumber=11 BaudIndex=6 || { failed=1; exit 2; }
    start_program "$b" "$b/program.err"
    pids[b]=$started
    if ! wait_for "$b/program.err" "link: laser answering" 300 "${pids[b]}"; then
        echo "the serial instance did not reach its simulator:" >&2
        cat "$b/program.err" >&2
        failed=1
        exit 2
    fi
    # C: the USB Box (COM 21, /dev/ttyACM0); its serial port COM 12 is absent, so when the box
    # goes and the program falls back to serial it opens nothing.
    seed_settings "$c" PortType=2 UsbBoxPortNumber=21 SerialPortNumber=12 BaudIndex=6 ||
        { failed=1; exit 2; }
fi

echo "soak: seed $seed, $seconds s of faults then $settle s without, build $build"
echo "soak: run folder $work"
if ((serial)); then
    echo "soak: serial link (second instance on /dev/ttyUSB0, unplugged and plugged back) and"
    echo "      USB Box (third instance on /dev/ttyACM0, restarted for each loss of the box): on"
else
    echo "soak: serial link and USB Box: skipped ($serial_reason)"
fi
((flash)) || echo "soak: flash: skipped ($flash_reason)"

# ---- flc's service jobs, one after another in the background -----------------------------------

# Each line of jobs.log: "ms job exit-status check", check "ok", "-" (not checked) or "BAD: why".
flc_run() { # NAME STDIN ARGS...: flc in the jobs folder; exit status in $rc
    local name=$1 input=$2
    shift 2
    (cd "$jobs_dir" && HOME=$jobs_dir XDG_CONFIG_HOME=$jobs_dir \
        exec timeout -k 10 120 "$build/flc" --ethernet "$s_link" "$@" <<<"$input" \
        >"$jobs_dir/last.out" 2>"$jobs_dir/last.err" 7>&- 8>&-)
    rc=$?
    { echo "== $(($(ms) - start)) ms: flc $* -> $rc"; cat "$jobs_dir/last.err"; } >>"$jobs_dir/flc.err"
}
job_log() { # NAME EXIT CHECK
    printf '%7d %-12s %3s %s\n' "$(($(ms) - start))" "$1" "$2" "$3" >>"$jobs_dir/jobs.log"
}
reference_value= # stored limit 2 as the reference backup holds it
reference_safety= # the safety delay (setting 14), which the memory settings hold as well
safety_maybe=     # the values the laser may hold for setting 14, between blanks
job_logs() {
    local rows check
    flc_run log "" log --csv "$jobs_dir/log.csv"
    check=-
    if ((rc == 0)); then
        rows=$(sed -n 's/^Wrote \([0-9]*\) .*/\1/p' "$jobs_dir/last.out")
        check=$(files check-csv "$jobs_dir/log.csv" "${rows:-0}") && check=ok || check="BAD: $check"
    fi
    job_log log "$rc" "$check"
}
job_setting() {
    local value got check=-
    value=$((500 + RANDOM % 9501))
    flc_run setting-set 1357 --login supervisor setting set "Safety Delay (Milliseconds)" "$value"
    local set_rc=$rc
    # An answer lost after the write leaves either value in the laser.
    if ((set_rc == 0)); then safety_maybe=" $value "; else safety_maybe+="$value "; fi
    job_log setting-set "$set_rc" -
    flc_run setting-get "" setting get 14
    if ((rc == 0)); then
        got=$(sed -n 's/^14 [^:]*: \(-\{0,1\}[0-9]*\).*/\1/p' "$jobs_dir/last.out")
        if [[ -n $got && $safety_maybe == *" $got "* ]]; then
            check=ok
            safety_maybe=" $got "
        else
            check="BAD: read '$got' ($(head -c 200 "$jobs_dir/last.out")), expected one of$safety_maybe"
        fi
    fi
    job_log setting-get "$rc" "$check"
}
job_backup() {
    local check=- size
    flc_run backup "" backup "$jobs_dir/backup.bin"
    if ((rc == 0)); then
        size=$(stat -c %s "$jobs_dir/backup.bin" 2>/dev/null)
        [[ $size == 456 ]] && check=ok || check="BAD: backup of ${size:-no} bytes, not 456"
    fi
    job_log backup "$rc" "$check"
}
job_restore() { # change stored limit 2, restore the reference backup, read limit 2 back
    local check=- got
    flc_run limit-set 2468 --login service setting set 2 $((560 + RANDOM % 81))
    job_log limit-set "$rc" -
    flc_run restore 9753 --login manufacturer restore "$jobs_dir/reference.bin" --yes
    local restore_rc=$rc
    if ((rc == 0)); then
        safety_maybe=" $reference_safety "
    else
        safety_maybe+="$reference_safety "
    fi
    job_log restore "$rc" -
    flc_run limit-get "" setting get 2
    if ((rc == 0 && restore_rc == 0)); then
        got=$(sed -n 's/^2 [^:]*: \(-\{0,1\}[0-9]*\).*/\1/p' "$jobs_dir/last.out")
        [[ $got == "$reference_value" ]] && check=ok ||
            check="BAD: limit 2 is '$got' after a restore that reported success, the backup holds $reference_value"
    fi
    job_log limit-get "$rc" "$check"
}
job_flash() {
    local check=- expected last flashes version
    # A new version for each flash, so that each is told apart in the boot loader's report. Each
    # part of a version is one byte (0-255): the count runs on into the minor part.
    flashes=$(($(grep -c ' flash ' "$jobs_dir/jobs.log") + 1))
    version="4.$((flashes / 256 % 256)).$((flashes % 256))"
    expected=$(files firmware "$jobs_dir/unit.vrkbin" 70000 "$version") || {
        job_log flash - "BAD: could not write the firmware file"
        return
    }
    flc_run flash 9753 --login manufacturer flash "$jobs_dir/unit.vrkbin" --card lo
    if ((rc == 0)); then
        last=$(ctl "boot last" 127.0.0.2 "$s_control")
        [[ $last == "ok $expected firmware=$version" ]] && check=ok ||
            check="BAD: boot loader reports '$last', expected $expected firmware=$version"
        [[ -e "$jobs_dir/unit.vrkbin\$\$" ]] && check="BAD: the extracted binary was left behind"
    fi
    job_log flash "$rc" "$check"
}
all_jobs() { # one round in a shuffled order
    local list=(job_logs job_setting job_backup job_restore) i j t
    ((flash)) && list+=(job_flash)
    for ((i = ${#list[@]} - 1; i > 0; i--)); do
        j=$((RANDOM % (i + 1)))
        t=${list[i]} list[i]=${list[j]} list[j]=$t
    done
    for t in "${list[@]}"; do
        [[ -e $jobs_dir/stop ]] && return
        "$t"
        # A pause between jobs under faults, as an engineer at a keyboard would leave.
        [[ -e $jobs_dir/stop ]] || sleep "$((RANDOM % 2)).$((RANDOM % 10))"
    done
}

# The reference backup and the value of limit 2 in it, before any fault.
start=$(ms)
flc_run backup "" backup "$jobs_dir/reference.bin"
if ((rc == 0)); then
    flc_run limit-get "" setting get 2
    reference_value=$(sed -n 's/^2 [^:]*: \(-\{0,1\}[0-9]*\).*/\1/p' "$jobs_dir/last.out")
    flc_run setting-get "" setting get 14
    reference_safety=$(sed -n 's/^14 [^:]*: \(-\{0,1\}[0-9]*\).*/\1/p' "$jobs_dir/last.out")
    safety_maybe=" $reference_safety "
fi
if [[ -z $reference_value || -z $reference_safety ]]; then
    echo "flc could not take the reference backup:" >&2
    cat "$jobs_dir/flc.err" >&2
    failed=1
    exit 2
fi

# ---- The fault schedule -------------------------------------------------------------------------

# Every 0.5-2 s one event on the program's simulator. Lasting faults (a delay on every response,
# every Nth response dropped, split or padded responses, an alarm, the key off) are undone by a
# later step, so several overlap at times.
RANDOM=$seed
R=0
rnd() { R=$(($1 + RANDOM % ($2 - $1 + 1))); }
# The other links draw from a generator of their own, so the program's simulator gets the same
# faults for a seed as before they were added.
R2=$seed
rnd2() {
    R2=$(((R2 * 1103515245 + 12345) % 2147483648))
    R=$(($1 + (R2 >> 8) % ($2 - $1 + 1)))
}
declare -A undo_at=() # control line -> time (ms) at which to send it
declare -A side_undo_at=() # "target|control line" -> time (ms)
declare -A count=()
declare -A side_count=()
events=0
side_events=0
errors=0
send() { # LINE [TARGET]: target "" is the program's simulator, else jobs, serial or box
    local reply target=${2:-}
    case $target in
    "") reply=$(ctl "$1") ;;
    jobs) reply=$(ctl "$1" 127.0.0.2 "$s_control") ;;
    *) reply=$(pctl "$target" "$1") ;;
    esac
    printf '%6d %s%s -> %s\n' $(($(ms) - start)) "${target:+$target: }" "$1" "$reply" \
        >>"$work/control.log"
    if [[ $reply != ok* ]]; then
        echo "  control ${target:+$target }'$1': $reply"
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
    for line in "${!side_undo_at[@]}"; do
        if ((side_undo_at[$line] <= now)); then
            send "${line#*|}" "${line%%|*}"
            unset "side_undo_at[$line]"
        fi
    done
}
# A response fault on TARGET (jobs, serial or box). Closing the link is left to the unplug cycles
# on the pseudo-terminals (there "fault close" is an unplug), and delays stay under the time-out.
inject_side() { # TARGET
    local target=$1 kind line undo= top=8
    [[ $target != jobs ]] && top=6
    rnd2 0 "$top"
    case $R in
    0) rnd2 1 5; kind=drop; line="fault drop $R" ;;
    1) rnd2 1 5; kind=corrupt; line="fault corrupt $R" ;;
    2) rnd2 1 5; kind=stray; line="fault stray $R" ;;
    3) rnd2 1 300; kind=garbage; line="fault garbage $R" ;;
    4) rnd2 100 800; kind=delay; line="fault delay $R"; undo="fault delay 0" ;;
    5) rnd2 2 8; kind=split; line="fault split $R"; undo="fault split 1" ;;
    6) rnd2 2 10; kind=drop-every; line="fault drop-every $R"; undo="fault drop-every 0" ;;
    7) kind=close; line="fault close" ;;
    8) kind=close-next; line="fault close next" ;;
    esac
    if [[ -n $undo ]]; then
        rnd2 1000 5000
        side_undo_at["$target|$undo"]=$(($(ms) + R))
    fi
    send "$line" "$target"
    side_count[$target $kind]=$((${side_count[$target $kind]:-0} + 1))
    side_events=$((side_events + 1))
}

# Serial link cycle: plugged for 12-30 s, unplugged for 1-8 s. A plugged period counts as
# recovered once the simulator has sent 20 responses after the plug.
serial_state=plugged
serial_due=0
serial_mark=0
serial_plugged_at=0
serial_unplugs=0
serial_recovered=0
serial_recover_ms=()
serial_back=1
serial_step() { # FINAL: 1 plugs back and stays plugged
    local now n
    now=$(ms)
    if [[ $serial_state == plugged ]]; then
        if ((!serial_back)); then
            n=$(pty_responses serial)
            if ((${n:-0} >= serial_mark + 20)); then
                serial_back=1
                serial_recovered=$((serial_recovered + 1))
                serial_recover_ms+=($((now - serial_plugged_at)))
            fi
        fi
        if (($1 == 0 && now >= serial_due)); then
            send "pty unplug" serial
            serial_unplugs=$((serial_unplugs + 1))
            serial_state=unplugged
            rnd2 1000 8000
            serial_due=$((now + R))
        fi
    elif (($1 == 1 || now >= serial_due)); then
        serial_mark=$(pty_responses serial)
        send "pty plug" serial
        serial_state=plugged
        serial_plugged_at=$now
        serial_back=0
        rnd2 12000 30000
        serial_due=$((now + R))
    fi
}

# USB Box cycle of instance C: started on the box, the box holds the link for 12-25 s, then it
# goes (device and sysfs entry) for 3-8 s; the program must see it go ("usb box: none" and NO
# COMMS) and come back ("usb box: found"); then C is closed (exit 0) and started again on the
# box, as a user would choose it again.
box_state=idle
box_due=0
box_deadline=0
box_mark=0
box_count_mark=0
c_started_at=0
c_pid=
c_run=0
c_err=
box_runs_up=0
box_losses_seen=0
box_regains_seen=0
box_closes_ok=0
box_up_ms=()
since_mark() { tail -c +"$((box_mark + 1))" "$c_err" 2>/dev/null | grep -a -c -- "$1"; }
c_link() { grep -a "link: \(laser answering\|NO COMMS\)" "$c_err" | tail -n 1; }
box_start_c() {
    c_run=$((c_run + 1))
    c_err=$c/program-$c_run.err
    files settings "$c/Q7Settings.ini" PortType=2 || problem "C: could not set the port type"
    box_count_mark=$(pty_responses box)
    start_program "$c" "$c_err"
    c_pid=$started
    pids[c]=$c_pid
    c_started_at=$(ms)
    box_mark=0
    box_state=starting
    box_deadline=$((c_started_at + 60000))
}
box_close_c() {
    local status
    close_program "$c_pid"
    unset "pids[c]"
    c_pid=
    if [[ $closed == 0 ]]; then
        box_closes_ok=$((box_closes_ok + 1))
    else
        problem "C (run $c_run): $(describe_status "$closed")"
    fi
    files check-settings "$c/Q7Settings.ini" UsbBoxPortNumber=21 >/dev/null ||
        problem "C (run $c_run): $(files check-settings "$c/Q7Settings.ini" UsbBoxPortNumber=21)"
}
box_step() { # FINAL: 1 ends the cycles with C polling through the box
    local now n
    now=$(ms)
    case $box_state in
    idle) box_start_c ;;
    starting)
        if ! alive "$c_pid"; then
            problem "C (run $c_run) ended while starting: $(tail -n 3 "$c_err" | tr '\n' ' ')"
            box_close_c
            box_start_c
            return
        fi
        n=$(pty_responses box)
        if ((${n:-0} >= box_count_mark + 20)) && [[ $(since_mark "link: laser answering") -gt 0 ]]; then
            box_runs_up=$((box_runs_up + 1))
            box_up_ms+=($((now - c_started_at)))
            box_state=up
            rnd2 12000 25000
            box_due=$((now + R))
        elif ((now >= box_deadline)); then
            problem "C (run $c_run): no polling through the USB Box within 60 s of its start"
            box_close_c
            box_start_c
        fi
        ;;
    up)
        if (($1 == 0 && now >= box_due)); then
            box_mark=$(stat -c %s "$c_err")
            send "pty unplug" box
            box_sysfs off
            box_state=gone
            rnd2 3000 8000
            box_due=$((now + R))
            box_deadline=$((now + 30000))
        fi
        ;;
    gone)
        # A fault on the box may have taken the link down before the unplug: then NO COMMS
        # was said already, and is not said again.
        if [[ $(since_mark "usb box: none") -gt 0 && $(c_link) == *"NO COMMS"* ]]; then
            if ((now >= box_due || $1 == 1)); then
                box_losses_seen=$((box_losses_seen + 1))
                box_mark=$(stat -c %s "$c_err")
                box_sysfs on
                send "pty plug" box
                box_state=back
                box_deadline=$((now + 30000))
            fi
        elif ((now >= box_deadline)); then
            problem "C (run $c_run): the loss of the USB Box was not reported within 30 s"
            box_sysfs on
            send "pty plug" box
            box_close_c
            box_state=idle
        fi
        ;;
    back)
        if [[ $(since_mark "usb box: found on COM 21") -gt 0 ]]; then
            box_regains_seen=$((box_regains_seen + 1))
            box_close_c
            box_start_c
        elif ((now >= box_deadline)); then
            problem "C (run $c_run): the USB Box was not found again within 30 s of its return"
            box_close_c
            box_start_c
        fi
        ;;
    esac
}
box_summary() {
    echo "C runs $c_run, up on the box $box_runs_up, losses seen $box_losses_seen," \
        "returns seen $box_regains_seen, clean closes $box_closes_ok"
}

report_sample() {
    local t=$1 s active
    s=$(stats)
    active=$(ctl status | sed -n 's/.* faults=//p')
    read -r a_rss a_fds a_thr < <(proc_sample "$prog_pid")
    printf '  [%4d s] rss %6s kB fds %3s threads %2s  sim requests/responses %-13s events %3d  now: %s\n' \
        "$t" "$a_rss" "$a_fds" "$a_thr" "${s/ //}" "$events" "${active:-?}"
    if ((serial)); then
        read -r b_rss b_fds b_thr < <(proc_sample "${pids[b]}")
        printf '           serial: rss %6s kB fds %3s threads %2s  responses %-7s %-9s unplugs %3d | box: %s, run %d\n' \
            "$b_rss" "$b_fds" "$b_thr" "$(pty_responses serial)" "$serial_state" "$serial_unplugs" \
            "$box_state" "$c_run"
    fi
    printf '           jobs: %s | side faults %d\n' \
        "$(awk '{ n++; if ($3 == "0") ok++ } END { printf "%d run, %d succeeded", n, ok }' \
            "$jobs_dir/jobs.log" 2>/dev/null)" "$side_events"
}
# The early values are the largest seen from the end of the warm-up over a minute (or a quarter
# of the time left, if less), so that a link that happens to be down at one moment does not
# make the later values look grown.
upmax() { # VAR VALUE
    [[ $2 =~ ^[0-9]+$ ]] || return
    [[ -z ${!1} || $2 -gt ${!1} ]] && printf -v "$1" '%s' "$2"
}
early_a_rss= early_a_fds= early_a_thr= early_b_rss= early_b_fds= early_b_thr=
early_samples=0
take_early() {
    local r f t
    read -r r f t < <(proc_sample "$prog_pid")
    upmax early_a_rss "$r"; upmax early_a_fds "$f"; upmax early_a_thr "$t"
    if ((serial)); then
        read -r r f t < <(proc_sample "${pids[b]}")
        upmax early_b_rss "$r"; upmax early_b_fds "$f"; upmax early_b_thr "$t"
    fi
    early_samples=$((early_samples + 1))
}

# ---- The run ------------------------------------------------------------------------------------

start=$(ms)
touch "$jobs_dir/jobs.log"
(
    RANDOM=$((seed + 1000))
    while [[ ! -e $jobs_dir/stop ]]; do
        all_jobs
    done
) &
pids[jobs]=$!

end=$((start + seconds * 1000))
early_due=$((start + warmup * 1000))
early_span=$(((seconds - warmup) * 250)) # a quarter of what is left, at most a minute
((early_span > 60000)) && early_span=60000
early_until=$((early_due + early_span))
rss_first=$(rss_kb "$prog_pid")
report_sample 0
next_sample=$((start + sample * 1000))
if ((serial)); then
    rnd2 12000 30000
    serial_due=$((start + R))
fi
while (($(ms) < end)); do
    alive "$prog_pid" || break
    undo_due
    inject
    rnd2 0 99
    ((R < 50)) && inject_side jobs
    if ((serial)); then
        rnd2 0 99
        ((R < 30)) && [[ $serial_state == plugged ]] && inject_side serial
        rnd2 0 99
        ((R < 20)) && [[ $box_state == up ]] && inject_side box
        serial_step 0
        box_step 0
    fi
    rnd 500 2000
    sleep "$((R / 1000)).$(printf '%03d' $((R % 1000)))"
    (($(ms) >= early_due && $(ms) < early_until)) && take_early
    if (($(ms) >= next_sample)); then
        report_sample $((($(ms) - start) / 1000))
        next_sample=$((next_sample + sample * 1000))
    fi
done
((early_samples == 0)) && alive "$prog_pid" && take_early

# The jobs stop after the one running now; it may take a while to end under faults.
touch "$jobs_dir/stop"
stop_jobs() {
    local _
    for _ in $(seq 3000); do
        alive "${pids[jobs]}" || break
        sleep 0.1
    done
    if alive "${pids[jobs]}"; then
        problem "flc: the last job under faults had not ended 300 s after the faults"
        kill -KILL "${pids[jobs]}" 2>/dev/null
    fi
    wait "${pids[jobs]}" 2>/dev/null
    unset "pids[jobs]"
}

crashed=0
if alive "$prog_pid"; then
    # Faults off: undo every lasting one, end the cycles with every link plugged in, let the
    # last job end, then give the links time to come back.
    for line in "${!undo_at[@]}"; do send "$line"; done
    send "fault none"
    for line in "${!side_undo_at[@]}"; do send "${line#*|}" "${line%%|*}"; done
    side_undo_at=()
    send "fault none" jobs
    if ((serial)); then
        send "fault none" serial
        send "fault none" box
        deadline=$(($(ms) + 120000))
        while (($(ms) < deadline)); do
            serial_step 1
            box_step 1
            [[ $serial_state == plugged && $box_state == up ]] && break
            sleep 0.5
        done
        [[ $box_state == up ]] || problem "C: not polling through the USB Box 120 s after the faults"
    fi
    last_fault_offset=$(stat -c %s "$work/program.err")
    stop_jobs
    echo "soak: faults stopped after $events events on the program's simulator and $side_events" \
        "on the others; $settle s without faults"
    sleep "$((settle / 2))"
    read -r req0 resp0 < <(stats)
    if ((serial)); then
        ser0=$(pty_responses serial)
        box0=$(pty_responses box)
    fi
    sleep "$((settle - settle / 2))"
    read -r req1 resp1 < <(stats)
    if ((serial)); then
        ser1=$(pty_responses serial)
        box1=$(pty_responses box)
        serial_step 1 # counts the last replug's recovery
    fi
    report_sample $((($(ms) - start) / 1000))
    rss_last=$(rss_kb "$prog_pid")
    read -r late_a_rss late_a_fds late_a_thr < <(proc_sample "$prog_pid")
    if ((serial)); then
        read -r late_b_rss late_b_fds late_b_thr < <(proc_sample "${pids[b]}")
    fi
fi
alive "$prog_pid" || crashed=1
[[ -n ${pids[jobs]:-} ]] && stop_jobs

echo "faults: $(for k in "${!count[@]}"; do printf '%s %s\n' "$k" "${count[$k]}"; done | sort |
    paste -sd, - | sed 's/,/, /g'); control errors: $errors"
echo "faults on the other links: $(for k in "${!side_count[@]}"; do
    printf '%s %s\n' "$k" "${side_count[$k]}"
done | sort | paste -sd, - | sed 's/,/, /g')"

resumed=0
window=$((settle - settle / 2))
if [[ $crashed -eq 0 ]]; then
    last_link=$(grep -a "link: \(laser answering\|NO COMMS\)" "$work/program.err" | tail -n 1)
    after=$(tail -c +"$((last_fault_offset + 1))" "$work/program.err" |
        grep -a -c "link: laser answering")
    echo "polling in the last $window s: requests ${req0:-?} -> ${req1:-?}," \
        "responses ${resp0:-?} -> ${resp1:-?}"
    echo "last link line: ${last_link:-none} ($after 'laser answering' lines after the last fault)"
    # On Ethernet "laser answering" only follows the TCP connection, so the simulator's counters
    # decide: at least 10 answered requests a second (a laser answers within milliseconds).
    if [[ -n ${req1:-} && -n ${req0:-} ]] && ((req1 > req0 && resp1 - resp0 >= 10 * window)) &&
        [[ $last_link == *"laser answering"* ]]; then
        resumed=1
    fi
    echo "rss: $rss_first kB at the start, $rss_last kB at the end," \
        "peak $(awk '$1 == "VmHWM:" { print $2 }' "/proc/$prog_pid/status") kB"
fi

# ---- Flatness: an early sample (after the warm-up) against the last one ------------------------

# Descriptors and threads may differ by the few a link holds while it is up (a socket or port,
# the logger's file) or a worker thread Qt keeps for a while; memory by the allocator settling,
# which under ASan (its quarantine, its own allocator) goes on for tens of minutes. A leak per
# exchange, reconnection or unplug grows with the thousands of them and shows beyond these.
fd_tolerance=2
thread_tolerance=1
if ((sanitized)); then rss_pct=20 rss_abs=8192; else rss_pct=5 rss_abs=4096; fi
flat() { # NAME EARLY-RSS EARLY-FDS EARLY-THREADS LATE-RSS LATE-FDS LATE-THREADS
    local limit=$(($2 + $2 * rss_pct / 100 + rss_abs))
    echo "$1: early (largest of $early_samples samples from $warmup s on): rss $2 kB," \
        "$3 descriptors, $4 threads; after the settle: rss $5 kB, $6 descriptors, $7 threads"
    if ! [[ $2$3$4$5$6$7 =~ ^[0-9]+$ ]]; then
        problem "$1: a sample is missing (process gone?)"
        return
    fi
    (($5 > limit)) && problem "$1: rss grew from $2 kB to $5 kB (tolerance +$rss_pct % + $((rss_abs / 1024)) MB)"
    (($6 > $3 + fd_tolerance)) && problem "$1: descriptors grew from $3 to $6 (tolerance +$fd_tolerance)"
    (($7 > $4 + thread_tolerance)) && problem "$1: threads grew from $4 to $7 (tolerance +$thread_tolerance)"
}
if [[ $crashed -eq 0 && $early_samples -gt 0 ]]; then
    echo "flatness tolerance: rss +$rss_pct % + $((rss_abs / 1024)) MB, descriptors +$fd_tolerance, threads +$thread_tolerance"
    flat "program (Ethernet)" "$early_a_rss" "$early_a_fds" "$early_a_thr" \
        "$late_a_rss" "$late_a_fds" "$late_a_thr"
    if ((serial)); then
        flat "program (serial)" "$early_b_rss" "$early_b_fds" "$early_b_thr" \
            "$late_b_rss" "$late_b_fds" "$late_b_thr"
    fi
fi

# ---- The serial link and the USB Box -----------------------------------------------------------

if ((serial)) && [[ $crashed -eq 0 ]]; then
    echo "serial: $serial_unplugs unplugs, polling back after $serial_recovered of them" \
        "(after $(printf '%s\n' "${serial_recover_ms[@]}" | sort -n |
            awk '{ v[NR] = $1 } END { if (NR) printf "%.1f-%.1f s, median %.1f s", v[1] / 1000, v[NR] / 1000, v[int((NR + 1) / 2)] / 1000; else printf "-" }'))"
    echo "serial: responses in the last $window s: ${ser0:-?} -> ${ser1:-?}"
    b_last=$(grep -a "link: \(laser answering\|NO COMMS\)" "$b/program.err" | tail -n 1)
    echo "serial: last link line: ${b_last:-none}"
    if ! alive "${pids[b]}"; then
        problem "serial: the second instance ended during the soak"
    elif ! [[ ${ser1:-x} =~ ^[0-9]+$ && ${ser0:-x} =~ ^[0-9]+$ ]] ||
        ((ser1 - ser0 < 10 * window)) || [[ $b_last != *"laser answering"* ]]; then
        problem "serial: polling did not resume after the last fault"
    fi
    # Each plugged period but the last one ran at least 12 s.
    ((serial_recovered < serial_unplugs)) &&
        problem "serial: polling came back after $serial_recovered of $serial_unplugs replugs"
    echo "USB Box: $(box_summary); up after $(printf '%s\n' "${box_up_ms[@]}" | sort -n |
        awk '{ v[NR] = $1 } END { if (NR) printf "%.1f-%.1f s", v[1] / 1000, v[NR] / 1000; else printf "-" }') from each start"
    echo "USB Box: responses in the last $window s: ${box0:-?} -> ${box1:-?}"
    # The box carries the laser's frames in its own frames at its own pace, about ten
    # answers a second here: at least 3 a second count as polling.
    if ! [[ ${box1:-x} =~ ^[0-9]+$ && ${box0:-x} =~ ^[0-9]+$ ]] || ((box1 - box0 < 3 * window)); then
        problem "USB Box: polling through the box did not resume after the last fault"
    fi
fi

# ---- The last round of jobs, without faults: each must succeed --------------------------------

if [[ $crashed -eq 0 ]]; then
    final_from=$(wc -l <"$jobs_dir/jobs.log")
    rm -f "$jobs_dir/stop"
    all_jobs
    echo "flc jobs under faults (exit status: count):"
    head -n "$final_from" "$jobs_dir/jobs.log" | awk '{ n[$2 " " $3]++ } END { for (k in n) print k, n[k] }' |
        sort | awk '{ if ($1 != job) { if (job != "") print line; job = $1; line = "  " $1 ":" }
            line = line " " $2 ": " $3 } END { if (job != "") print line }'
    echo "flc jobs without faults:"
    tail -n +"$((final_from + 1))" "$jobs_dir/jobs.log" | sed 's/^ *[0-9]* */  /'
    while read -r _ job status check; do
        if [[ $check == BAD* ]]; then
            problem "flc $job: $check"
        fi
    done <"$jobs_dir/jobs.log"
    expected=(log setting-set setting-get backup limit-set restore limit-get)
    ((flash)) && expected+=(flash)
    for job in "${expected[@]}"; do
        tail -n +"$((final_from + 1))" "$jobs_dir/jobs.log" | awk -v job="$job" '$2 == job && $3 == "0" { ok = 1 } END { exit !ok }' ||
            problem "flc $job without faults: no success (see $jobs_dir/flc.err)"
    done
    # Under faults a job may end with "no link" (3), "refused" (4) or "read-back differs" (5);
    # anything else is flc's fault or a hang (124, 137 from timeout).
    odd=$(awk '$3 !~ /^[0345]$/ { print $2 " " $3 }' "$jobs_dir/jobs.log" | sort | uniq -c |
        paste -sd, -)
    [[ -n $odd ]] && problem "flc exit statuses other than 0, 3, 4 and 5:$odd"
fi

# ---- Closing, settings files, logger files -----------------------------------------------------

if [[ $crashed -eq 0 ]]; then
    close_program "$prog_pid"
    status=$closed
else
    wait "$prog_pid"
    status=$?
fi
prog_pid=
echo "program: $(describe_status "$status")"
if ((serial)); then
    if [[ -n ${pids[b]:-} ]]; then
        close_program "${pids[b]}"
        unset "pids[b]"
        echo "serial instance: $(describe_status "$closed")"
        [[ $closed == 0 ]] || problem "serial instance: $(describe_status "$closed")"
    fi
    if [[ -n $c_pid ]]; then
        box_close_c
        echo "USB Box instance, last run: closed"
    fi
    echo "USB Box: $(box_summary)"
fi
alive "$sim_pid" || problem "the program's simulator is not running any more"
for name in jobs-sim serial-sim box-sim; do
    [[ -n ${pids[$name]:-} ]] && ! alive "${pids[$name]}" && problem "$name: not running any more"
done

folders=("$a")
((serial)) && folders+=("$b" "$c")
for folder in "${folders[@]}"; do
    shopt -s nullglob
    logs=("$folder"/log/*.txt)
    shopt -u nullglob
    if [[ ${#logs[@]} -eq 0 ]]; then
        problem "logger: no file in $folder/log"
    fi
    for f in "${logs[@]}"; do
        out=$(files check-logger "$f") && echo "logger ${f#"$work"/}: $out" ||
            problem "logger ${f#"$work"/}: $out"
    done
done
# The files load: the checks of the program's loader, and flc runs on each (its saved link). flc
# gets a copy with logging off: with it on, flc writes into the program's logger file.
check_settings() { # FOLDER FIELD=VALUE...
    local out
    out=$(files check-settings "$1/Q7Settings.ini" "${@:2}") && echo "settings: $out" ||
        problem "settings: $out"
}
flc_with_settings() { # FOLDER WHAT
    local copy=$1/flc-check
    mkdir -p "$copy" && cp "$1/Q7Settings.ini" "$copy/" &&
        files settings "$copy/Q7Settings.ini" LoggingEnabled=0 || return 1
    if (cd "$copy" && HOME=$copy XDG_CONFIG_HOME=$copy timeout 60 "$build/flc" --settings "$copy" \
        status >"$copy/status.out" 2>"$copy/status.err" 7>&- 8>&-); then
        echo "settings: flc status with the $2 instance's file: exit 0"
    else
        problem "flc status with the $2 instance's file failed: $(head -c 300 "$copy/status.err")"
    fi
}
check_settings "$a" PortType=1 LaserIpAddress=127.0.0.1 LoggingEnabled=1 "LoggingFolder=$a/log"
flc_with_settings "$a" Ethernet
if ((serial)); then
    check_settings "$b" PortType=0 SerialPortNumber=11 BaudIndex=6 LoggingEnabled=1 "LoggingFolder=$b/log"
    check_settings "$c" UsbBoxPortNumber=21 SerialPortNumber=12 LoggingEnabled=1 "LoggingFolder=$c/log"
    flc_with_settings "$b" "serial (COM 11)"
fi

stopped=$(grep -a -h "Logging is disabled" "$work/program.err" "$b/program.err" "$c"/program-*.err \
    2>/dev/null | head -n 3)
[[ -n $stopped ]] && problem "logger stopped: $stopped"

reports=$(sanitizer_reports "$work/program.err" "$work/sim.out" "$jobs_dir/flc.err" "$work"/*-sim.err "$b/program.err" "$c"/program-*.err "$a/flc-check/status.err" \
    "$b/flc-check/status.err")
if [[ -n $reports ]]; then
    echo "sanitizer reports:"
    echo "$reports" | head -n 20
else
    echo "sanitizer reports: none"
fi

if [[ $crashed -eq 1 ]]; then
    echo "FAIL: the program ended during the soak"
    failed=1
elif [[ $status != 0 || -n $reports ]]; then
    echo "FAIL: unclean end or sanitizer report"
    failed=1
elif [[ $resumed -eq 0 ]]; then
    echo "FAIL: polling did not resume after the last fault"
    failed=1
elif [[ ${#problems[@]} -gt 0 ]]; then
    echo "FAIL: ${#problems[@]} problem(s):"
    printf '  %s\n' "${problems[@]}"
    failed=1
else
    echo "PASS"
fi
exit "$failed"
