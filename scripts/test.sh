#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. release build (g++, every warning an error) and its tests,
#   2. the same tests under AddressSanitizer and UndefinedBehaviorSanitizer
#      (clang), with the libFuzzer targets, each fuzzed for a bounded time.
# The windows and plug-ins (Qt) build and run in the release build only; their
# tests run under xvfb-run.
# FUZZ_SECONDS sets the time per fuzz target (default 30, 0 skips fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMOVRA_SANITIZE=ON -DMOVRA_FUZZ=ON -DMOVRA_BENCH=OFF -DMOVRA_QT=OFF
cmake --build build-san -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-san --output-on-failure -j "$jobs"

secs=${FUZZ_SECONDS:-30}
if [ "$secs" != 0 ]; then
  for f in build-san/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus=$(mktemp -d)
    echo "== fuzzing $name for ${secs}s"
    "$f" -max_total_time="$secs" -print_final_stats=0 -artifact_prefix="build-san/fuzz/${name}-" "$corpus" >"build-san/fuzz/${name}.log" 2>&1 \
      || { tail -50 "build-san/fuzz/${name}.log"; echo "fuzz target $name failed"; exit 1; }
    rm -rf "$corpus"
  done
fi
echo "all tests passed"
