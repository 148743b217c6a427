#!/usr/bin/env bash
# Fuzzes every libFuzzer target of a sanitizer build for a bounded time:
#   scripts/fuzz.sh [build folder] [seconds per target]
# (defaults: build-san, and FUZZ_SECONDS or 30). Each target gets seeds of
# the kind of input it reads and the input length that fits it, so the
# fuzzer neither wastes its time on inputs the target turns away nor reads
# megabytes per run. The real BK files of the test data are read in place
# (never copied into the project); fuzz/seeds/ holds inputs this project's
# own programs made. Each target runs with a temporary folder of its own,
# and anything it leaves there fails the run. The last line of each target
# gives its inputs per second.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-san}
secs=${2:-${FUZZ_SECONDS:-30}}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
testdata=$(grep -m1 '^MOVRA_TESTDATA_DIR:' "$build/CMakeCache.txt" | cut -d= -f2-)

# The input length a target's inputs are cut to (0: the longest seed), then
# its seed folders: @kind is that folder of the test data.
plan() {
  case "$1" in
    fuzz_cpu) echo "0 @roms @programs" ;;               # memory images from address 0
    fuzz_binfile) echo "70000 @programs" ;;             # BK binaries; 64 KB and more are all raw
    fuzz_textconv) echo "4096 fuzz/seeds/textconv" ;;   # two mode bytes and a text file
    fuzz_ini) echo "16384 fuzz/seeds/ini" ;;            # movra.ini, the settings block
    fuzz_lzw) echo "16384 fuzz/seeds/lzw fuzz/regressions/lzw @roms" ;;  # length and codes; bytes to pack
    fuzz_msf) echo "16384 fuzz/seeds/msf" ;;            # state files
    fuzz_tape) echo "8192 @tapes" ;;                    # the target takes 8 KB: a WAVE header and its start
    fuzz_azbkstate) echo "4323 @roms @programs" ;;      # the card's two state blocks: any bytes
    fuzz_azbkcontroller) echo "4096 @roms @programs" ;; # register accesses: any bytes
    fuzz_hddtables) echo "32769 @disks" ;;              # a mode byte and 64 sectors
    fuzz_fsopen | fuzz_fsopen3 | fuzz_probe | fuzz_imagemanager) echo "131073 @disks" ;;  # the first 256 blocks
    *) return 1 ;;
  esac
}

status=0
for f in "$build"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  if ! line=$(plan "$name"); then
    echo "no seeds and input length for $name: add it to scripts/fuzz.sh"
    exit 1
  fi
  read -r -a p <<<"$line"
  flags=()
  [ "${p[0]}" != 0 ] && flags=(-max_len="${p[0]}")
  seeds=()
  for s in "${p[@]:1}"; do
    case "$s" in
      @*) [ -d "$testdata/${s#@}" ] && seeds+=("$testdata/${s#@}") ;;
      *) seeds+=("$s") ;;
    esac
  done
  # The first folder is the one the fuzzer adds to; the seed folders are
  # only read.
  corpus=$(mktemp -d)
  tmp=$(mktemp -d)
  log="$build/fuzz/${name}.log"
  echo "== fuzzing $name for ${secs}s (inputs up to ${p[0]} bytes, 0: the longest seed; seeds: ${seeds[*]:-none})"
  if ! TMPDIR="$tmp" "$f" -max_total_time="$secs" -print_final_stats=1 -artifact_prefix="$build/fuzz/${name}-" \
      "${flags[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    tail -50 "$log"
    echo "fuzz target $name failed"
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec' "$log" || true
  if [ -n "$(ls -A "$tmp")" ]; then
    echo "fuzz target $name left in its temporary folder: $(ls -A "$tmp" | tr '\n' ' ')"
    status=1
  fi
  rm -rf "$corpus" "$tmp"
done
exit $status
