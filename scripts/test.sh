#!/usr/bin/env bash
# Installs what is missing, builds VelmoraUI with its tests and benchmarks, and
# runs every test. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCH=ON ${VELMORA_CMAKE_ARGS:-}
cmake --build build/test -j"$(nproc)"

# The real print test needs a running print server with a PDF queue.
if [ -f scripts/start-cups.sh ]; then
  bash scripts/start-cups.sh || echo "Print server not available; the real print test will skip." >&2
fi

(cd build/test && ctest --output-on-failure -j"$(nproc)" --timeout 600)

# Each fuzz target for a short while (about a minute in all), in its own
# clang build; scripts/fuzz.sh runs them for long.
if command -v clang++ >/dev/null 2>&1; then
  VELMORA_FUZZ_SECONDS="${VELMORA_FUZZ_SECONDS:-20}" bash scripts/fuzz.sh
else
  echo "clang++ not found: the fuzz targets are not run (scripts/setup.sh installs clang)." >&2
fi
