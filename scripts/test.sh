#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. release build (g++, every warning an error) and its tests,
#   2. the same tests under AddressSanitizer and UndefinedBehaviorSanitizer
#      (clang), with the libFuzzer targets, each fuzzed for a bounded time,
#   3. the machine tests, the AZBK card, the IDE drives and the serial line
#      under ThreadSanitizer.
# The windows and plug-ins (Qt) build and run in the release build only; their
# tests run under xvfb-run.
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
# against the rows the UI thread adds and deletes (about 3 minutes to build
# and 1 to run on 4 cores).
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMOVRA_TSAN=ON -DMOVRA_BENCH=OFF -DMOVRA_QT=OFF
cmake --build build-tsan -j "$jobs" --target test_core_machine test_devices_azbk test_devices_azbkcontroller test_devices_disks \
  test_devices_serial test_devices_tape test_shell_tape_threads
TSAN_OPTIONS=halt_on_error=1 ctest_clean --test-dir build-tsan --output-on-failure -j "$jobs" -E NOT_BUILT

secs=${FUZZ_SECONDS:-30}
# The real BK files beside the project seed the fuzzers: read in place as
# extra corpus folders, never copied into the project. Each target gets the
# kind of file it reads.
testdata=$(grep -m1 '^MOVRA_TESTDATA_DIR:' build-san/CMakeCache.txt | cut -d= -f2-)
seeds_for() {
  local kinds
  case "$1" in
    fuzz_cpu) kinds="roms programs" ;;
    fuzz_binfile|fuzz_textconv) kinds="programs tapes" ;;
    fuzz_fsopen|fuzz_fsopen3|fuzz_probe|fuzz_hddtables|fuzz_imagemanager) kinds="disks" ;;
    *) kinds="roms programs tapes" ;;
  esac
  for k in $kinds; do
    [ -d "$testdata/$k" ] && echo "$testdata/$k"
  done
  return 0
}
if [ "$secs" != 0 ]; then
  for f in build-san/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus=$(mktemp -d)
    mapfile -t seeds < <(seeds_for "$name")
    # The disk targets look at the first 256 blocks of an image; whole disk
    # images as seeds would only slow every run down.
    flags=()
    case "$name" in
      fuzz_fsopen|fuzz_fsopen3|fuzz_probe|fuzz_hddtables|fuzz_imagemanager) flags=(-max_len=131073) ;;
    esac
    echo "== fuzzing $name for ${secs}s (seeds: ${seeds[*]:-none})"
    # The first folder is the one the fuzzer adds to; the seed folders are
    # only read.
    "$f" -max_total_time="$secs" -print_final_stats=1 -artifact_prefix="build-san/fuzz/${name}-" "${flags[@]}" "$corpus" "${seeds[@]}" \
      >"build-san/fuzz/${name}.log" 2>&1 \
      || { tail -50 "build-san/fuzz/${name}.log"; echo "fuzz target $name failed"; exit 1; }
    grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec' "build-san/fuzz/${name}.log" || true
    rm -rf "$corpus"
  done
fi
echo "all tests passed"
