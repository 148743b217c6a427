#!/usr/bin/env bash
# The whole Brelvik program as a person uses it, on an X server (run under
# xvfb-run): the tool entry on its command line; every real disk image of
# the test data opened from the command line, its window on the screen with
# the listing (an image no system recognises: the message box, closed with
# Enter), closed with Esc and left byte for byte as it was; a file of an
# MKDOS disk shown in the sprite viewer with F4; the settings written at
# the close.
#
#   brelvik_window_test.sh BRELVIK TESTDATA
# BRELVIK_SHOTS=folder keeps the screenshots for a person to look at.
# Exit code 77: skipped (no test data or no xdotool/ImageMagick).
set -u
brelvik=$(realpath "$1")
disks=$(realpath "$2")/disks

for tool in xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -d "$disks" ] || { echo "SKIP: test data not found: $disks"; exit 77; }
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no X display (run under xvfb-run)"; exit 77; }

work=$(mktemp -d)
shots=${BRELVIK_SHOTS:-$work/shots}
mkdir -p "$shots"
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- program output:"; cat "$work/log" 2>/dev/null
  exit 1
}
export XDG_CONFIG_HOME=$work/config
export TMPDIR=$work

# Up to about ten seconds for a window whose name matches; false if none
# came or the program ended first.
window() {
  local i
  for i in $(seq 100); do
    xdotool search --name "$1" 2>/dev/null | head -1 | grep . && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# Waits for the program to end, about ten seconds at most.
ended() {
  local i
  for i in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; pid=; return 0; }
    sleep 0.1
  done
  return 1
}
# A screenshot that shows more than a blank screen, taken again while the
# window is still being painted (about five seconds at most).
shot() {
  local i
  for i in $(seq 25); do
    import -window root "$shots/$1.png" || fail "no screenshot $1"
    [ "$(convert "$shots/$1.png" -format %k info:)" -gt 8 ] && return 0
    sleep 0.2
  done
  fail "screenshot $1 is blank"
}

# The tool entry: the request word answers, any other word does not.
line=$("$brelvik" --tools-param 0x4D565254) || fail "--tools-param refused the request word"
[ "$line" = $'0x544F4C01\t120\tBrelvik\t121\t""' ] || fail "--tools-param answered: $line"
out=$("$brelvik" --tools-param 12345) && fail "--tools-param accepted a wrong word"
[ -z "$out" ] || fail "--tools-param printed on refusal: $out"

# Keys to a window: focus it, then type (no window manager runs here).
keys() {
  local w=$1
  shift
  xdotool windowfocus --sync "$w" 2>/dev/null
  xdotool key "$@"
}
# Closes the window with Esc, first the message box with Enter if one is
# open; false when the program does not end.
close() {
  local attempt box
  for attempt in 1 2 3; do
    box=$(xdotool search --name '^Brelvik уполномочен сообщить$' 2>/dev/null | head -1)
    [ -n "$box" ] && keys "$box" Return && sleep 0.2
    main=$(xdotool search --name '^Brelvik$' 2>/dev/null | head -1)
    [ -n "$main" ] && keys "$main" Escape
    ended && return 0
  done
  return 1
}

n=0
for image in "$disks"/*; do
  name=$(basename "$image")
  copy="$work/$name"
  cp "$image" "$copy"
  "$brelvik" "$copy" >>"$work/log" 2>&1 &
  pid=$!
  window '^Brelvik$' >/dev/null || fail "$name: no window"
  shot "$n-$name"
  close || fail "$name: Esc did not close the window"
  cmp -s "$image" "$copy" || fail "$name: the image changed although it was only opened"
  n=$((n + 1))
done
[ "$n" -gt 0 ] || fail "no images in $disks"

# The settings are written when the window closes.
conf="$XDG_CONFIG_HOME/Quendrel prod./Brelvik.ini"
grep -q '^UseBin=No' "$conf" || fail "settings not written: $(cat "$conf" 2>/dev/null)"

# F4 on a file of an MKDOS disk: the sprite viewer.
copy="$work/sprite.bkd"
cp "$disks/MKDOS210.bkd" "$copy" 2>/dev/null || { echo "PASS (no MKDOS210.bkd for the sprite viewer)"; exit 0; }
"$brelvik" "$copy" >>"$work/log" 2>&1 &
pid=$!
main=$(window '^Brelvik$') || fail "sprite: no window"
sleep 0.5
# The seventh item below the up-link is the boot file BOOT0T11M.
keys "$main" Down Down Down Down Down Down Down F4
window '^SpriteView: ' >/dev/null || fail "F4 opened no sprite window"
sleep 0.5
shot sprite
close || fail "sprite: Esc did not close the window"
cmp -s "$disks/MKDOS210.bkd" "$copy" || fail "sprite: the image changed"
echo "PASS: $n images opened"
