#!/usr/bin/env bash
# Builds the Debian package, installs it with apt as a technician would, starts the installed
# program offscreen against the installed simulator and checks the link comes up, then removes
# the package and checks that nothing but the user's settings is left behind. Needs root (or
# sudo): it installs and removes a package on this machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo

# The package strips its binaries, so this check builds without debug information: the same -O2
# code in about two thirds of the time.
cmake -S . -B build/pkg -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DFLC_TESTS=OFF -DFLC_BENCH=OFF >/dev/null
cmake --build build/pkg -j "$(nproc)"
rm -f build/pkg/fibre-laser-control_*.deb
(cd build/pkg && cpack -G DEB >/dev/null)
deb=$(ls "$top"/build/pkg/fibre-laser-control_*.deb)
echo "package: $(basename "$deb")"

work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y -qq "$deb" >/dev/null
dpkg-query -L fibre-laser-control >"$work/files"

for exe in fibre-laser-control flc q7sim; do
    command -v "$exe" >/dev/null || fail "$exe is not on the PATH"
done
[ -f /usr/share/applications/fibre-laser-control.desktop ] || fail "no desktop entry"
desktop-file-validate /usr/share/applications/fibre-laser-control.desktop ||
    fail "the desktop entry does not validate"
[ -f /usr/share/icons/hicolor/scalable/apps/fibre-laser-control.svg ] || fail "no icon"
[ -f /usr/lib/udev/rules.d/70-usb-box.rules ] || fail "no udev rule"
man -w fibre-laser-control >/dev/null 2>&1 || [ -f /usr/share/man/man1/fibre-laser-control.1 ] ||
    fail "no man page"
if getcap /usr/bin/fibre-laser-control | grep -q cap_net_bind_service; then
    echo "capability: $(getcap /usr/bin/fibre-laser-control)"
else
    echo "capability: not set (the file system does not support it; the post-install said so)"
fi

# The installed program against the installed simulator, in the way the desktop menu starts it:
# settings in the user's configuration folder, pointed at the simulator first.
q7sim --port 58176 --no-control-port </dev/null >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do
    grep -q "laser on" "$work/sim.out" && break
    sleep 0.1
done
grep -q "laser on" "$work/sim.out" || { cat "$work/sim.out" >&2; fail "simulator did not start"; }
export HOME="$work/home" XDG_CONFIG_HOME=
mkdir -p "$HOME"
config="$HOME/.config/fibre-laser-control"
mkdir -p "$config"
"$top"/build/pkg/flc-seed-settings "$config" 127.0.0.1 >/dev/null
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/fibre-laser-control.desktop)
(cd "$work" && QT_QPA_PLATFORM=offscreen exec $exec_line 2>"$work/program.err") &
program=$!
for _ in $(seq 200); do
    grep -q "link: laser answering" "$work/program.err" && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
grep -q "link: laser answering" "$work/program.err" ||
    { cat "$work/program.err" >&2; fail "the installed program did not reach the simulator"; }
kill -TERM "$program"
wait "$program" || { cat "$work/program.err" >&2; fail "the program did not close cleanly"; }
grep -q "closed: settings saved to $config/Q7Settings.ini" "$work/program.err" ||
    { cat "$work/program.err" >&2; fail "settings not saved in $config"; }
echo "installed program: link up, settings saved in the user's configuration folder"

$SUDO apt-get purge -y -qq fibre-laser-control >/dev/null
left=()
while read -r path; do
    [ -f "$path" ] || [ -L "$path" ] && left+=("$path")
done <"$work/files"
[ ${#left[@]} -eq 0 ] || fail "left behind after removal: ${left[*]}"
[ -f "$config/Q7Settings.ini" ] || fail "the user's settings went with the package"
echo "package removed: no files left, the user's settings kept"
