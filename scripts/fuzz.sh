#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz and runs each in turn, starting
# from the corpus in fuzz/corpus/. Exits non-zero when a target finds a fault;
# its input is kept in build/fuzz/artifacts/.
#
#   bash scripts/fuzz.sh                   # each target for 10 minutes
#   VELMORA_FUZZ_SECONDS=3600 bash scripts/fuzz.sh conversions
#
# New inputs found on the way collect in build/fuzz/corpus/<target>; copy
# the interesting ones into fuzz/corpus/<target> to keep them.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH="${VELMORA_FUZZ_SECONDS:-600}"
TARGETS=("$@")
if ((${#TARGETS[@]} == 0)); then TARGETS=(conversions criteria components csv); fi

CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j"$(nproc)" --target fuzz_targets

mkdir -p build/fuzz/artifacts
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in "${TARGETS[@]}"; do
  work="build/fuzz/corpus/$target"
  mkdir -p "$work"
  echo "fuzz: $target for ${SECONDS_EACH}s"
  if ! build/fuzz/bin/fuzz_"$target" "$work" "fuzz/corpus/$target" \
        -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=4096 \
        -artifact_prefix="build/fuzz/artifacts/$target-" -print_final_stats=1 \
        >"build/fuzz/$target.log" 2>&1; then
    echo "fuzz: $target FOUND A FAULT; see build/fuzz/$target.log and build/fuzz/artifacts/" >&2
    tail -n 40 "build/fuzz/$target.log" >&2
    status=1
  else
    grep -E "^stat::number_of_executed_units" "build/fuzz/$target.log" || true
  fi
done
exit $status
