#!/usr/bin/env bash
# Installs every Debian package that building, running and testing VelmoraUI needs.
# Safe to run again: packages already present are skipped.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libsqlite3-dev libpq-dev
  postgresql postgresql-client
  pg-auto-failover-cli postgresql-15-auto-failover
  qt6-translations-l10n libgl-dev
  libgtest-dev libbenchmark-dev sqlite3
  clang libclang-rt-14-dev
  fonts-ipafont-gothic fonts-ipafont-mincho fontconfig
  xvfb xauth
  cups cups-bsd printer-driver-cups-pdf poppler-utils
  desktop-file-utils appstream dpkg-dev file
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
