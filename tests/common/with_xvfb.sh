#!/usr/bin/env bash
# Runs a command against an X server of its own: Xvfb picks a free display
# itself and names it on a pipe once it accepts connections (-displayfd), so
# any number of these start at once without racing for a display number.
#   with_xvfb.sh [--screen WxHxD] command [args...]
set -u
screen=1280x1024x24
if [ "${1:-}" = "--screen" ]; then
  screen=$2
  shift 2
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/with_xvfb.XXXXXX")
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap 'cleanup; exit 143' TERM INT
# Bounded: a server that has not named its display in 20 s is not coming.
for _ in $(seq 400); do
  [ -s "$dir/display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "with_xvfb.sh: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  cleanup
  exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"
"$@"
rc=$?
cleanup
exit $rc
