#!/usr/bin/env bash
# Installs what building and running need (nothing of the test toolchain),
# builds VelmoraUI and starts it on its embedded database (VELMORA_DATABASE,
# else velmora.sqlite in the user's data folder).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF
cmake --build build/release -j"$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting under a virtual X server (xvfb-run)." >&2
  exec xvfb-run -a build/release/bin/velmora "$@"
fi
exec build/release/bin/velmora "$@"
