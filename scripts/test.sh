#!/usr/bin/env bash
# Installs what is missing, builds VelmoraUI with its tests and benchmarks,
# runs every test, and checks the installed layout. Exits non-zero when
# anything fails.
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

# The component tests run a second time on a throwaway PostgreSQL cluster in
# the build tree, stopped again however the tests end.
if bash scripts/start-postgres.sh build/test >/dev/null; then
  trap 'bash scripts/stop-postgres.sh build/test' EXIT
else
  echo "PostgreSQL test cluster not available; the PostgreSQL test runs will skip." >&2
fi

status=0
(cd build/test && ctest --output-on-failure -j"$(nproc)" --timeout 600) || status=$?

# What a package would install, validated.
bash scripts/check-install.sh build/test || status=1

# Each fuzz target for a short while (about a minute in all), in its own
# clang build; scripts/fuzz.sh runs them for long.
if command -v clang++ >/dev/null 2>&1; then
  VELMORA_FUZZ_SECONDS="${VELMORA_FUZZ_SECONDS:-20}" bash scripts/fuzz.sh || status=1
else
  echo "clang++ not found: the fuzz targets are not run (scripts/setup.sh installs clang)." >&2
fi
exit "$status"
