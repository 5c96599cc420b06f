#!/usr/bin/env bash
# Installs the Debian packages VelmoraUI needs, and only those:
#   bash scripts/setup.sh          building, running and packaging it (scripts/run.sh)
#   bash scripts/setup.sh --test   that, and the test, fuzz and check toolchain
#                                  (scripts/test.sh): PostgreSQL, CUPS, clang, lintian ...
# Safe to run again: packages already present are skipped. Installing needs
# root: as another user it goes through sudo, and without sudo it says what
# to run as root instead.
set -euo pipefail

# Building the programs and the package, and running them (xvfb for a
# machine without a display).
RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libsqlite3-dev libpq-dev libicu-dev
  libxlsxwriter-dev
  qt6-qpa-plugins qt6-translations-l10n
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-noto-cjk fontconfig
  cups-client xvfb xauth dpkg-dev file
)
# The tests, the benchmarks, the fuzz targets and the checks of the package.
TEST_PACKAGES=(
  libgtest-dev libbenchmark-dev sqlite3
  postgresql postgresql-client
  pg-auto-failover-cli postgresql-15-auto-failover
  cups-daemon poppler-utils libreoffice-calc-nogui
  clang libclang-rt-14-dev
  desktop-file-utils appstream lintian man-db
)

case "${1:-}" in
  "") PACKAGES=("${RUN_PACKAGES[@]}") ;;
  --test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: bash scripts/setup.sh [--test]" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "setup: this is not a Debian system; install the equivalents of:" >&2
  echo "  ${PACKAGES[*]}" >&2
  exit 1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
((${#missing[@]})) || exit 0

as_root_instead() {
  echo "setup: these packages are missing: ${missing[*]}" >&2
  echo "setup: installing them needs root. Run as root (for example with su -):" >&2
  echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
  echo "setup: or: su - -c 'bash $(cd "$(dirname "$0")" && pwd)/$(basename "$0") ${1:-}'" >&2
  echo "setup: then run your command again as yourself." >&2
  exit 1
}

export DEBIAN_FRONTEND=noninteractive
APT=(apt-get -o DPkg::Lock::Timeout=600)
if [ "$(id -u)" -eq 0 ]; then
  "${APT[@]}" update -q
  "${APT[@]}" install -y -q --no-install-recommends "${missing[@]}"
elif command -v sudo >/dev/null 2>&1; then
  echo "setup: installing ${missing[*]} through sudo" >&2
  if ! sudo -v; then
    echo "setup: sudo did not let you in." >&2
    as_root_instead "${1:-}"
  fi
  sudo DEBIAN_FRONTEND=noninteractive "${APT[@]}" update -q
  sudo DEBIAN_FRONTEND=noninteractive "${APT[@]}" install -y -q --no-install-recommends "${missing[@]}"
else
  as_root_instead "${1:-}"
fi
