#!/usr/bin/env bash
# Installs what is missing (the test, fuzz and check toolchain included),
# builds VelmoraUI with its tests and benchmarks, runs every test, checks the
# installed layout and the Debian package. Exits non-zero when anything fails.
#
# The tests leave the machine as they found it: PostgreSQL and CUPS run as
# private servers in the build tree (their own folders and sockets), started
# here and stopped at the end however the tests end.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --test
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCH=ON ${VELMORA_CMAKE_ARGS:-}
cmake --build build/test -j"$(nproc)"

stop_servers() {
  bash scripts/stop-cups.sh build/test
  bash scripts/stop-postgres.sh build/test
}
trap stop_servers EXIT
# The component tests run a second time on a throwaway PostgreSQL cluster.
bash scripts/start-postgres.sh build/test >/dev/null ||
  echo "PostgreSQL test cluster not available; the PostgreSQL test runs will skip." >&2
# The real print test prints through a private CUPS scheduler.
bash scripts/start-cups.sh build/test >/dev/null ||
  echo "Private print server not available; the real print test will skip." >&2

status=0
(cd build/test && ctest --output-on-failure -j"$(nproc)" --timeout 600) || status=$?

# The office through a server restart, a failover to the standby after its
# primary died and one after it hung: no write a client was told about lost
# or doubled.
bash scripts/outage-check.sh build/test restart || status=1
bash scripts/outage-check.sh build/test failover || status=1
bash scripts/outage-check.sh build/test hang || status=1

# What a package would install, validated.
bash scripts/check-install.sh build/test || status=1

# The Debian package, from a release build (a few minutes the first time,
# then only what changed), checked with lintian.
if cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF >/dev/null &&
   cmake --build build/release -j"$(nproc)" >/dev/null; then
  bash scripts/check-package.sh build/release || status=1
else
  echo "The release build failed; the package is not checked." >&2
  status=1
fi

# Each fuzz target for a short while (about a minute in all), in its own
# clang build; scripts/fuzz.sh runs them for long.
if command -v clang++ >/dev/null 2>&1; then
  VELMORA_FUZZ_SECONDS="${VELMORA_FUZZ_SECONDS:-20}" bash scripts/fuzz.sh || status=1
else
  echo "clang++ not found: the fuzz targets are not run (scripts/setup.sh --test installs clang)." >&2
fi
exit "$status"
