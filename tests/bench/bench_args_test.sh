#!/bin/sh
# The benchmark programs before they time anything: --help prints the usage
# and exits 0; a folder without the ROMs and images they need stops them at
# once with exit status 1, naming a file they cannot read, and never with a
# speed. Arguments: the benchmark programs to check.
set -u
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
empty=$scratch/data
mkdir -p "$empty" "$scratch/tmp" "$scratch/runtime"
chmod 700 "$scratch/runtime"
# What the programs (and Qt, for bench_window) keep goes into the scratch
# folder too.
export TMPDIR="$scratch/tmp" XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config"
failed=0

# expect STATUS PATTERN COMMAND...: the command ends with STATUS within a
# minute and its output holds PATTERN and no "speed:" line.
expect() {
  want=$1 pattern=$2
  shift 2
  out=$(QT_QPA_PLATFORM=offscreen timeout 60 "$@" 2>&1)
  rc=$?
  if [ "$rc" -ne "$want" ] || ! printf '%s\n' "$out" | grep -q -- "$pattern" ||
     printf '%s\n' "$out" | grep -q '^speed:'; then
    echo "FAIL: $* -> status $rc (want $want, output with \"$pattern\"):"
    printf '%s\n' "$out" | tail -20
    failed=1
  else
    echo "ok: $* -> status $rc"
  fi
}

for b in "$@"; do
  expect 0 '^Usage: ' "$b" --help
  case "$(basename "$b")" in
    bench_machine)
      for w in basic mkdos rt11 smk512 bk11m bk11m-azbk; do
        expect 1 "cannot read $empty/" "$b" --headless --workload "$w" "$empty"
      done
      expect 2 'unknown option --no-such-option' "$b" --no-such-option ;;
    bench_window) expect 1 "cannot read $empty/" "$b" 1 "$empty" ;;
    *) expect 1 "cannot read $empty/" "$b" "$empty" ;;
  esac
done
exit $failed
