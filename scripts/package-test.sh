#!/usr/bin/env bash
# Builds the Debian package with Debian's hardening flags and checks it as a maintainer would
# (lintian with no error or warning, hardening-check on every program), installs it with apt as
# a technician would, starts the installed program offscreen against the installed simulator
# and checks the link comes up and flc finds the same settings, then removes the package and
# checks that nothing but the user's settings is left behind. Needs root (or sudo): it installs
# and removes a package on this machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo

# The package strips its binaries, so this check builds without debug information: the same -O2
# code in about two thirds of the time.
cmake -S . -B build/pkg -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DFLC_TESTS=OFF -DFLC_BENCH=OFF \
  -DFLC_HARDEN=ON >/dev/null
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

# As a Debian maintainer would: any error or warning fails (info and pedantic notes do not).
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian" 2>&1 ||
    { cat "$work/lintian" >&2; fail "lintian reports errors or warnings"; }
echo "lintian: no errors or warnings ($(grep -c '^[IP]:' "$work/lintian" || true) notes)"

export DEBIAN_FRONTEND=noninteractive
# apt keeps an installed package of the same version (one an earlier, failed run left behind)
# instead of this build's.
if dpkg-query -W -f='${Status}' fibre-laser-control 2>/dev/null | grep -q "ok installed"; then
    $SUDO apt-get purge -y -qq fibre-laser-control >/dev/null
fi
$SUDO apt-get install -y -qq "$deb" >/dev/null
dpkg-query -L fibre-laser-control >"$work/files"

version=$(dpkg-query -W -f='${Version}' fibre-laser-control)
for exe in fibre-laser-control flc q7sim; do
    command -v "$exe" >/dev/null || fail "$exe is not on the PATH"
    [ "$("$exe" --version)" = "$exe ${version%-*}" ] ||
        fail "$exe --version says '$("$exe" --version)', the package is $version"
done
# Control-flow protection reaches a program only when every object it links has it, the C
# library's start files too; Debian 12's do not, so there it cannot be asked for.
nocf=()
case "$(dpkg --print-architecture)" in
amd64 | i386)
    readelf -n "$(gcc -print-file-name=Scrt1.o)" | grep -q 'x86 feature: IBT, SHSTK' ||
        nocf=(--nocfprotection)
    ;;
esac
hardening-check "${nocf[@]}" /usr/bin/fibre-laser-control /usr/bin/flc /usr/bin/q7sim \
    >"$work/hardening" || { cat "$work/hardening" >&2; fail "the programs are not built hardened"; }
echo "hardening-check ${nocf[*]}: fibre-laser-control, flc and q7sim pass"
[ -f /usr/share/applications/fibre-laser-control.desktop ] || fail "no desktop entry"
desktop-file-validate /usr/share/applications/fibre-laser-control.desktop ||
    fail "the desktop entry does not validate"
[ -f /usr/share/icons/hicolor/scalable/apps/fibre-laser-control.svg ] || fail "no icon"
[ -f /usr/lib/udev/rules.d/70-usb-box.rules ] || fail "no udev rule"
for page in fibre-laser-control flc q7sim; do
    [ -f "/usr/share/man/man1/$page.1.gz" ] || fail "no man page $page.1.gz"
done
[ -f /usr/share/doc/fibre-laser-control/copyright ] || fail "no copyright file"
[ -f /usr/share/doc/fibre-laser-control/changelog.Debian.gz ] || fail "no changelog"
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

# flc started from the home folder reads the settings the program saved, and so reaches the
# simulator.
(cd "$HOME" && flc --timeout 10 status >"$work/flc.out" 2>&1) ||
    { cat "$work/flc.out" >&2; fail "flc in the home folder did not use the program's settings"; }
echo "flc: found the program's settings from the home folder"

$SUDO apt-get purge -y -qq fibre-laser-control >/dev/null
left=()
while read -r path; do
    [ -f "$path" ] || [ -L "$path" ] && left+=("$path")
done <"$work/files"
[ ${#left[@]} -eq 0 ] || fail "left behind after removal: ${left[*]}"
[ -f "$config/Q7Settings.ini" ] || fail "the user's settings went with the package"
echo "package removed: no files left, the user's settings kept"
