#!/usr/bin/env bash
# Runs the PulseAudio tests of the audio sink against a daemon of their own:
# a private runtime folder, a null sink as the default output, no other
# modules. Works as root (CI) and as a user.
set -euo pipefail
test_bin="$1"
if ! command -v pulseaudio >/dev/null; then
  echo "pulseaudio is not installed: skipped"
  exit 0
fi
# Everything the daemon and the tests keep goes under one folder, removed at
# the end: the test program leaves without its static destructors (see
# PulseTestMain.cpp), so its own temporary folders go with this one.
dir="$(mktemp -d -t movra-pulse.XXXXXX)"
export XDG_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir/pulse" HOME="$dir" TMPDIR="$dir/tmp"
mkdir -p "$PULSE_RUNTIME_PATH" "$TMPDIR"
export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n --disallow-exit \
  --use-pid-file=no --log-target=stderr --log-level=error \
  --load="module-native-protocol-unix socket=$PULSE_RUNTIME_PATH/native auth-anonymous=1" \
  --load="module-null-sink sink_name=movra_null rate=44100" \
  --load="module-always-sink" &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 50); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl info | grep -E "Server Name|Default Sink"
pactl set-default-sink movra_null
# What the sink plays is what the default input records (the tape
# manager): the sink's monitor as an ordinary source, since Qt lists no
# monitors among the inputs.
pactl load-module module-remap-source master=movra_null.monitor source_name=movra_input >/dev/null
pactl set-default-source movra_input
MOVRA_PULSE_TEST=1 QT_QPA_PLATFORM=offscreen "$test_bin" --gtest_filter='PulseAudio.*'
