#!/usr/bin/env bash
# The whole Movra program as a person uses it, on an X server (run under
# xvfb-run): "-h" from a terminal prints the help and starts nothing; the
# BK-0010-01 boots to BASIC's "Ok", typed keys reach BASIC and PRINT 2+3
# prints 5, the state is saved through the File menu; second starts while a
# window runs hand their command lines over and say so ("-d" writes a
# program into memory as one given at start-up does, "-h" shows its box, a
# broken state file its message, and the window lives on after each), and
# "-m state.msf" loads the state; a socket left by a killed program is
# replaced, and movra.ini is written at exit by the first program only, in
# the Windows form; "-s" types a script and "-b" loads and starts a BK
# program through the monitor. Full screen is left by Ctrl+Alt+Scroll Lock
# and by the picture's context menu, and Scroll Lock switches the colours
# there. A first window on a 1024 x 768 display fits it whole.
#
# The BK screen is compared with pinned pictures (looked at by a person)
# cut from the main window (the black field of the BK screen, found between
# the panes): the text rows above the cursor, read at one pixel per BK
# pixel, so that the size the panes leave the picture does not matter.
#
#   movra_window_test.sh MOVRA TESTDATA PICTURES
# Exit code 77: skipped (no test data or no xdotool/ImageMagick).
set -u
movra=$(realpath "$1")
roms=$(realpath "$2")/roms
games=$(realpath "$2")/programs/games
pictures=$(realpath "$3")

for tool in xdotool import convert compare identify; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -f "$roms/monit10.rom" ] && [ -f "$games/HORACE.BIN" ] && [ -f "$games/Pentis.bin" ] || { echo "SKIP: test data not found: $roms"; exit 77; }
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no X display (run under xvfb-run)"; exit 77; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- program output:"; cat "$work/log" 2>/dev/null
  # Keep the last pictures for a person to look at.
  import -window root "${TMPDIR_OUTER:-/tmp}/movra_window_test_fail_display.png" 2>/dev/null
  [ -f "$work/grab.png" ] && cp "$work/grab.png" "${TMPDIR_OUTER:-/tmp}/movra_window_test_fail.png" &&
    echo "last screen: ${TMPDIR_OUTER:-/tmp}/movra_window_test_fail.png"
  exit 1
}

# A program folder of its own: the settings file and the ROM folder live
# beside the program.
prog=$work/prog
mkdir -p "$prog/ROM" "$work/tmp"
cp "$movra" "$prog/Movra"
cp -r "$(dirname "$movra")/Dll" "$(dirname "$movra")/Scripts" "$prog/"
ln -s "$roms/monit10.rom" "$prog/ROM/bk10_017_mon.rom"
ln -s "$roms/basic10_1.rom" "$prog/ROM/bk10_106_basic1.rom"
ln -s "$roms/basic10_2.rom" "$prog/ROM/bk10_107_basic2.rom"
ln -s "$roms/basic10_3.rom" "$prog/ROM/bk10_108_basic3.rom"
# The instance socket lives in the session folder, named for the user and
# the display: this test's programs meet only each other.
export TMPDIR_OUTER=${TMPDIR:-/tmp}
export TMPDIR=$work/tmp
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=$XDG_RUNTIME_DIR/Movra-$(id -u)-${DISPLAY//[^A-Za-z0-9.-]/_}
# The window layout (QSettings) of this test only.
export XDG_CONFIG_HOME=$work/config

start() {  # start ARGS...: starts Movra, its pid in $started
  "$prog/Movra" "$@" >>"$work/log" 2>&1 &
  started=$!
  pids+=("$started")
}
frames() { xdotool search --name ' - Movra' 2>/dev/null; }
boxes=0
seen=
frame_window() {  # waits for the main window, its id in $frame
  local w
  for _ in $(seq 200); do
    frame=$(frames | head -1)
    [ -n "$frame" ] && return 0
    # Before the window, one box names every ROM file the settings name and
    # the test data lacks (the BK-0011 set, FOCAL 084, three controllers).
    for w in $(xdotool search --onlyvisible --name '^Movra$' 2>/dev/null); do
      case " $seen " in *" $w "*) ;; *) seen="$seen $w" boxes=$((boxes + 1)) ;; esac
      xdotool windowfocus --sync "$w" key Return 2>/dev/null
    done
    sleep 0.1
  done
  fail "no main window appeared"
}
bk_lines() {  # bk_lines IMAGE X Y WIDTH LINES OUT: LINES lines of a BK screen drawn WIDTH pixels wide at X,Y, one pixel per BK pixel
  # The picture is 4:3; each BK pixel is read at its centre, so pictures
  # of the screen drawn at different sizes compare pixel for pixel.
  local height=$(( ($5 * ($4 * 3 / 4) + 255) / 256 ))
  convert "$1" -crop "$4x$height+$2+$3" +repage -filter point -resize "512x$5!" "$6"
}
grab() {  # grab LINES: the top LINES lines of the BK screen, one pixel per BK pixel
  import -window "$frame" "$work/full.png" 2>/dev/null || return 1
  # The BK screen is the black field between the panes: its left and right
  # edges are those of the longest run of black pixels in a row through its
  # empty lower half (the panes' texts are black too), its top the row below
  # the last pixel above that row in its left column that is neither black
  # nor red (the view's band, or the toolbar where the picture fills the view).
  local x0 x1 y0
  read -r x0 x1 < <(convert "$work/full.png" -crop "x1+0+400" +repage txt:- |
    awk -F'[,:]' '/^#/ { next }
      /#000000/ { if (start == "" || $1 != prev + 1) start = $1; prev = $1
                  if ($1 - start > best) { best = $1 - start; first = start; last = $1 }; next }
      { start = "" } END { if (first != "") print first, last }')
  [ -n "$x0" ] || return 1
  y0=$(convert "$work/full.png" -crop "1x400+$x0+0" +repage txt:- |
    awk -F'[,:]' '/^#/ { next } !/#000000|#FF0000/ { top = $2 + 1 } END { if (top != "") print top }')
  [ -n "$y0" ] || return 1
  bk_lines "$work/full.png" "$x0" "$y0" "$((x1 - x0 + 1))" "$1" "$work/grab.png"
}
differs() {  # number of BK pixels of the grab that differ from a picture both in place and one line or column off
  # (how a picture's lines and columns fall on the window's pixels depends on
  # its size, so a line can land one off without anything being wrong)
  local s masks=()
  for s in +0+0 +0+1 +0-1 +1+0 -1+0; do
    convert "$1" -roll "$s" "$work/shifted.png"
    compare -fuzz 20% "$work/grab.png" "$work/shifted.png" -compose src \
      -highlight-color white -lowlight-color black "$work/mask$s.png" 2>/dev/null
    masks+=("$work/mask$s.png")
  done
  convert "${masks[@]}" -evaluate-sequence min -format "%[fx:round(mean*w*h)]" info:
}
wait_screen() {  # wait_screen PICTURE SECONDS [PIXELS]: the pinned PICTURE (the screen's top, drawn 708 pixels wide) with fewer than PIXELS (10) BK pixels off
  # (a colour picture's one-pixel colour dots fall less exactly than text)
  local w h lines n=x
  w=$(identify -format %w "$pictures/$1")
  h=$(identify -format %h "$pictures/$1")
  lines=$(( h * 256 / (w * 3 / 4) ))
  bk_lines "$pictures/$1" 0 0 "$w" "$lines" "$work/want.png"
  for _ in $(seq $(($2 * 5))); do
    if grab "$lines"; then
      n=$(differs "$work/want.png")
      [ "$n" -lt "${3:-10}" ] 2>/dev/null && return 0
    fi
    sleep 0.2
  done
  fail "the BK screen does not show $1 (differing BK pixels: $n)"
}
menu_file() {  # menu_file KEYS...: opens "Файл" with the mouse and presses KEYS
  xdotool mousemove --window "$frame" 20 10 click 1
  sleep 0.5
  xdotool key --delay 100 "$@"
}
answer_boxes() {  # answer_boxes SECONDS: presses Enter on the window's message boxes as they come; their number in $answered
  local w quiet=0 n=0
  answered=0
  for _ in $(seq $(($1 * 10))); do
    w=$(xdotool search --onlyvisible --name '^Movra сообщает$' 2>/dev/null | head -1)
    if [ -n "$w" ]; then
      n=$((n + 1))
      import -window "$w" "$work/box$n.png" 2>/dev/null
      xdotool windowfocus --sync "$w" key Return 2>/dev/null
      answered=$((answered + 1))
      quiet=0
      sleep 0.3
    elif [ "$answered" -gt 0 ]; then
      quiet=$((quiet + 1))
      [ "$quiet" -ge 20 ] && return 0   # none for 2 s after the last
    fi
    sleep 0.1
  done
  [ "$answered" -gt 0 ]
}
hand_over() {  # hand_over ARGS...: a second start while the window runs; its output in $work/second
  timeout 10 "$prog/Movra" "$@" >"$work/second" 2>>"$work/log" || fail "the second Movra $* ended with an error"
  grep -q "went to the Movra window already running on display $DISPLAY" "$work/second" ||
    fail "the second Movra $* did not say that it handed its command line over"
}
wait_exit() {  # wait_exit PID SECONDS
  for _ in $(seq $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || { wait "$1"; return $?; }
    sleep 0.1
  done
  fail "process $1 did not end within $2 s"
}

# --- 0. "-h" from a terminal: the help there, and nothing started ---------
timeout 10 "$prog/Movra" -h >"$work/help" 2>>"$work/log" || fail "Movra -h did not end with 0"
grep -q '^Команды:$' "$work/help" || fail "Movra -h printed no help: $(head -3 "$work/help")"
grep -q '^-d имя_файла ' "$work/help" || fail "Movra -h printed the help only in part"
[ -z "$(frames)" ] || fail "Movra -h opened a window"
[ -e "$socket" ] && fail "Movra -h left an instance socket"

# --- 1. Boot, type, save the state, leave through the menu ---------------
start
first=$started
frame_window
[ "$boxes" -eq 1 ] || fail "$boxes missing-ROM messages were shown at start, not one"
wait_screen basic_ok.png 30
# Alt alone is the BK's АР2 key and F10 no menu key: the menu bar takes
# neither, so the typing below still reaches BASIC.
xdotool key alt F10
xdotool type --delay 200 'PRINT 2+3'
xdotool key Return
wait_screen basic_print.png 15

menu_file Down Down Return   # "Сохранить состояние..."
for _ in $(seq 50); do
  dialog=$(xdotool search --onlyvisible --name 'Сохранить состояние' 2>/dev/null | head -1)
  [ -n "$dialog" ] && break
  sleep 0.1
done
[ -n "$dialog" ] || fail "the save dialog did not open"
sleep 0.5
xdotool type --delay 20 "$work/state.msf"
xdotool key Return
for _ in $(seq 50); do [ -s "$work/state.msf" ] && break; sleep 0.1; done
[ -s "$work/state.msf" ] || fail "no state file was written"
# The machine runs on after the save: "Управление" / "Рестарт БК" restarts
# it into BASIC's banner and prompt on an emptied screen.
xdotool mousemove --window "$frame" 200 10 click 1
sleep 0.5
xdotool key Down Return
wait_screen basic_restart.png 15
menu_file Up Return          # "Выход", the last item
wait_exit "$first" 10 || fail "Movra ended with an error"

# --- 2. movra.ini: written at exit, in the Windows form -------------------
ini=$prog/movra.ini
[ -s "$ini" ] || fail "movra.ini was not written at exit"
if LC_ALL=C grep -q $'[^\r]$' "$ini"; then fail "movra.ini has a line that does not end in CR LF"; fi
head -c 3 "$ini" | LC_ALL=C grep -q $'^\xEF\xBB\xBF' && fail "movra.ini starts with a UTF-8 byte-order mark"
# Cyrillic values in Windows-1251: "Консоль".
LC_ALL=C grep -q $'Map to COM Port = \xCA\xEE\xED\xF1\xEE\xEB\xFC\r$' "$ini" ||
  fail "movra.ini does not hold the console port name in Windows-1251"
LC_ALL=C grep -q $'^BK model = BK-0010-01\r$' "$ini" || fail "movra.ini does not name the BK-0010-01"
sections=$(LC_ALL=C grep -a '^\[' "$ini" | tr -d '\r' | tr '\n' ' ')
# A new file: the base sections in the order the defaults are written,
# then the overrides of the configuration that ran.
want='[Rom modules] [Directories] [Main] [Parameters] [Options] [Palettes] [Joystick Parameters] [IRPS] [AZBK] [Drives] [Parameters.BK-0010-01] [IRPS.BK-0010-01] [Drives.BK-0010-01] '
[ "$sections" = "$want" ] || fail "movra.ini sections in the wrong order: $sections"
ini_sum=$(md5sum <"$ini")

# --- 3. Second starts hand their command lines over and end ---------------
# A program written into memory at start-up (a copy padded past its length
# word, 0720-037777) and one handed over at 020000: BASIC boots over them and
# PEEK finds their first words there.
start -d "$games/HORACE.BIN"
first=$started
frame_window
wait_screen basic_ok.png 30
[ -S "$socket" ] || fail "the window listens on no socket named for the user and the display"
hand_over -d "$games/PONG.bin" -l 20000
xdotool type --delay 200 '?PEEK(&O1000),PEEK(&O20000)'
xdotool key Return
wait_screen basic_peek.png 15
# The help: in the terminal, and in a box of the window, which lives on
# after the box is closed.
hand_over -h
grep -q '^Команды:$' "$work/second" || fail "a second Movra -h printed no help"
answer_boxes 10 || fail "the window showed no help box"
[ "$answered" -eq 1 ] || fail "the window showed $answered boxes for -h"
# A state file cut short: its message in the window, which lives on.
head -c 100 "$work/state.msf" >"$work/cut.msf"
hand_over -m "$work/cut.msf"
answer_boxes 10 || fail "the window said nothing about a broken state file"
sleep 1
kill -0 "$first" 2>/dev/null || fail "the window died after the box of a hand-over"
[ "$(frames | wc -l)" -eq 1 ] || fail "a second main window appeared"
cd "$work"
t0=$(date +%s%N)
start -m state.msf           # a relative name: made absolute before the hand-over
second=$started
wait_exit "$second" 5 || fail "the second Movra ended with an error"
t1=$(date +%s%N)
echo "hand-over: the second program ended after $(((t1 - t0) / 1000000)) ms"
[ $(((t1 - t0) / 1000000)) -lt 3000 ] || fail "the second program took more than 3 s"
[ "$(frames | wc -l)" -eq 1 ] || fail "a second main window appeared"
wait_screen basic_print.png 15   # the first program loaded the state
[ "$(md5sum <"$ini")" = "$ini_sum" ] || fail "the second program wrote movra.ini"

# --- 3b. Full screen and back, by the keys and by the picture's menu -------
picture() {  # the full-screen picture's window: the program's, as large as the display, not the main window
  local w size
  size=$(xdotool getdisplaygeometry | tr ' ' 'x')
  for w in $(xdotool search --onlyvisible --pid "$first" 2>/dev/null); do
    [ "$w" != "$frame" ] && xdotool getwindowgeometry "$w" | grep -q "Geometry: $size" && { echo "$w"; return; }
  done
}
red() {  # red pixels on the display (the BK's colour mode draws its text red)
  import -window root "$work/display.png" 2>/dev/null
  convert "$work/display.png" -format %c histogram:info:- | awk '/#FF0000/ { n = $1 } END { print n + 0 }'
}
wait_picture() {  # wait_picture yes|no
  for _ in $(seq 50); do
    if [ -n "$(picture)" ]; then [ "$1" = yes ] && return 0; else [ "$1" = no ] && return 0; fi
    sleep 0.1
  done
  return 1
}
xdotool windowfocus --sync "$frame"
xdotool key ctrl+alt+Scroll_Lock
wait_picture yes || fail "Ctrl+Alt+Scroll Lock showed no full-screen picture"
sleep 0.5
[ "$(red)" -gt 1000 ] || fail "the full-screen picture is not in colour"
xdotool key Scroll_Lock      # black and white, in full screen
sleep 1
[ "$(red)" -eq 0 ] || fail "Scroll Lock did not switch the full-screen picture to black and white"
xdotool key Scroll_Lock
xdotool key ctrl+alt+Scroll_Lock
wait_picture no || fail "Ctrl+Alt+Scroll Lock did not leave full screen"
sleep 0.5
[ "$(red)" -gt 1000 ] || fail "Scroll Lock did not switch the colours back"
# Again, and out through the context menu of the picture ("Во весь экран",
# the fourth item).
xdotool key ctrl+alt+Scroll_Lock
wait_picture yes || fail "Ctrl+Alt+Scroll Lock showed no full-screen picture the second time"
xdotool mousemove 400 300 click 3
sleep 1
import -window root "$work/menu.png" 2>/dev/null
xdotool key --delay 150 Down Down Down Down Return
wait_picture no || fail "the picture's context menu did not lead out of full screen"
kill -0 "$first" 2>/dev/null || fail "the window died in full screen"

# --- 4. A socket left by a killed program is replaced ---------------------
kill -9 "$first"
wait "$first" 2>/dev/null
[ -S "$socket" ] || fail "the killed program left no socket (the stale case is not tested)"
start -m "$work/state.msf"   # an absolute name at start-up
third=$started
frame_window
wait_screen basic_print.png 30
kill -0 "$third" 2>/dev/null || fail "the program after a stale socket ended"
[ "$(md5sum <"$ini")" = "$ini_sum" ] || fail "a killed program's settings were written"
kill -9 "$third"
wait "$third" 2>/dev/null

# --- 5. Scripts type: "-s" a script of its own, "-b" the monitor's loader -
printf 'PRINT 2+3\r\n' >"$work/print.bkscript"
start -s "$work/print.bkscript"
fourth=$started
frame_window
wait_screen basic_print.png 30
kill -9 "$fourth"
wait "$fourth" 2>/dev/null
# A BK-0010 program loaded at 004000: BASIC, the monitor, the tape load the
# file is handed to, and the start command, typed by the loader script.
start -b "$games/Pentis.bin"
fifth=$started
frame_window
wait_screen pentis_title.png 60 80

# --- 6. A first window on a 1024 x 768 display fits it whole ---------------
# A fresh program folder and settings, on a display of its own.
fit=$work/fit
mkdir -p "$fit/prog" "$fit/run" "$fit/config"
chmod 700 "$fit/run"
cp -a "$prog/Movra" "$prog/Dll" "$prog/ROM" "$fit/prog/"
command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run is not installed for the 1024 x 768 display"; exit 77; }
XDG_RUNTIME_DIR=$fit/run XDG_CONFIG_HOME=$fit/config timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1/Movra" >"$2/log" 2>&1 &
  pid=$!
  frame=
  for _ in $(seq 300); do
    frame=$(xdotool search --name " - Movra" 2>/dev/null | head -1)
    [ -n "$frame" ] && break
    for w in $(xdotool search --onlyvisible --name "^Movra\$" 2>/dev/null); do
      xdotool windowfocus --sync "$w" key Return 2>/dev/null
    done
    sleep 0.1
  done
  [ -n "$frame" ] || { kill -9 $pid; echo "no window"; exit 1; }
  sleep 3   # the machine started, the window sized for its screen
  eval "$(xdotool getwindowgeometry --shell "$frame")"
  import -window root "$2/display.png" 2>/dev/null
  kill -9 $pid
  echo "$X $Y $WIDTH $HEIGHT"
  [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1024 ] && [ $((Y + HEIGHT)) -le 768 ]
' fit "$fit/prog" "$fit" >"$fit/result" 2>&1 || {
  cp "$fit/display.png" "${TMPDIR_OUTER:-/tmp}/movra_window_test_fit.png" 2>/dev/null
  fail "the first window does not fit a 1024 x 768 display: $(cat "$fit/result")"
}
echo "1024 x 768: the window at $(tail -1 "$fit/result")"
echo "PASS"
