#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. release build (g++, every warning an error) and its tests,
#   2. the same tests under AddressSanitizer and UndefinedBehaviorSanitizer
#      (clang), with the libFuzzer targets, each fuzzed for a bounded time,
#   3. the machine tests, the AZBK card, the IDE drives and the serial line
#      under ThreadSanitizer.
# The windows and plug-ins (Qt) build and run in the release build only; their
# tests run on an X server of their own (Xvfb).
# FUZZ_SECONDS sets the time per fuzz target (default 30, 0 skips fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)

# ctest with a temporary folder of its own: each test keeps its files in a
# folder of its own there and removes it, so anything left fails the run.
ctest_clean() {
  local tmp
  tmp=$(mktemp -d)
  TMPDIR="$tmp" ctest "$@"
  if [ -n "$(ls -A "$tmp")" ]; then
    echo "tests left in their temporary folder: $(ls -A "$tmp" | tr '\n' ' ')"
    rm -rf "$tmp"
    return 1
  fi
  rmdir "$tmp"
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror
cmake --build build -j "$jobs"
ctest_clean --test-dir build --output-on-failure -j "$jobs"

CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMOVRA_SANITIZE=ON -DMOVRA_FUZZ=ON -DMOVRA_BENCH=OFF -DMOVRA_QT=OFF
cmake --build build-san -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest_clean --test-dir build-san --output-on-failure -j "$jobs"

# ThreadSanitizer on the machine tests: the emulation thread against the
# threads that start, stop, break and peek at it, the AZBK card and its PCM
# player against the registers it shares, the IDE drives' workers against
# the emulated program that polls them, the serial line's two workers
# against the bus and the console, the tape's signal copied by the loop
# while the UI thread replaces it, and the tape manager's decoder thread
# against the rows the UI thread adds and deletes, and the register panes'
# edits against the running CPU (about 3 minutes to build
# and 1 to run on 4 cores).
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMOVRA_TSAN=ON -DMOVRA_BENCH=OFF -DMOVRA_QT=OFF
cmake --build build-tsan -j "$jobs" --target test_core_machine test_devices_azbk test_devices_azbkcontroller test_devices_disks \
  test_devices_serial test_devices_tape test_shell_tape_threads test_debugger_registers
TSAN_OPTIONS=halt_on_error=1 ctest_clean --test-dir build-tsan --output-on-failure -j "$jobs" -E NOT_BUILT

# Each fuzz target for a bounded time, on seeds of its kind of input.
if [ "${FUZZ_SECONDS:-30}" != 0 ]; then
  ./scripts/fuzz.sh build-san "${FUZZ_SECONDS:-30}"
fi
echo "all tests passed"
