#!/usr/bin/env bash
# Installs the Debian 12 packages the program, the simulator and the tests need, and generates
# the comma-decimal locale the locale tests run under.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev
  qt6-charts-dev libqt6opengl6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth socat fonts-noto-cjk fonts-dejavu-core fonts-liberation2
  locales
  # The Debian package: building, validating (lintian, hardening-check) and installing it.
  dpkg-dev desktop-file-utils libcap2-bin man-db lintian devscripts
  # The factory database: Qt SQL's ODBC driver, unixODBC, and a PostgreSQL server with psqlODBC
  # that the tests start in a scratch folder.
  libqt6sql6-odbc unixodbc unixodbc-dev odbc-postgresql postgresql
  # The boot server's peers in the interoperability tests: stock TFTP clients, a packet
  # dissector, and ip/ss inside the tests' network namespaces. (The benchmark's reference server,
  # tftpd-hpa, is not installed here: its package starts a daemon on port 69.)
  tftp-hpa atftp curl tshark iproute2
  # The plant monitor: its HTTP, MQTT and TOML libraries, and the real Prometheus and Mosquitto
  # servers its tests start in scratch folders (their own services stay stopped in containers).
  libmicrohttpd-dev libmosquitto-dev libtomlplusplus-dev prometheus mosquitto mosquitto-clients
)

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# de_DE.UTF-8 writes 45.6 as "45,6": the tests check that numbers keep "." under it.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  $SUDO locale-gen
fi
