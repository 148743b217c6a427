#!/usr/bin/env bash
# Movra as a user runs it: the real program in its window at real time (1x),
# under Xvfb, for a fixed time, with the default layout (the oscilloscope
# shown). Prints the process's CPU share per thread, the intervals at which
# frames of the BK screen reach the X server, and the audio underruns that
# the audio server reports.
#
#   realtime.sh [options] MOVRA [TEST-DATA]
#
#   --workload NAME  basic  BK-0010-01 standing at BASIC's prompt
#                    scroll BK-0010-01 running a small program that scrolls
#                           a full screen of stripes (the picture changes in
#                           every frame) and plays a tune on the AY
#                    azbk   the same program on a BK-0011M with the AZBK card,
#                           the window showing the BK's screen (the card's
#                           own would stand still: its program only waits)
#                    (default basic)
#   --seconds N      measured time (default 60), after --warmup N (default 8)
#   --no-audio       no audio server: the program plays nothing (it keeps
#                    real time by the host's clock)
#   --load N         N compilers busy meanwhile, each compiling one of
#                    Movra's sources over and over (a loaded host)
#   --load-cores L   the cores the compilers run on (a taskset list, e.g.
#                    2-7); by default those the script runs on. Pin the
#                    script itself (taskset -c 1 realtime.sh ...) and give
#                    the compilers the others for "load on the other cores"
#   --cores L        the cores the program itself runs on; the X server and
#                    the audio server stay on the script's. By default the
#                    program shares the script's cores with both servers
#   --renderer N     "Screen render type" (0 OpenGL, 1 and 2 raster, 3
#                    OpenGL); default: the program's own default
#   --keep DIR       keep the probe's event log, the program folder and a
#                    screenshot at the end of the run (shot.png) there
#   --keys           (basic) types a digit and then BackSpace at BASIC's
#                    prompt, one key every 250 ms over the measured time,
#                    and prints the time from each key press reaching the
#                    program to the first frame that shows its echo
#   --perf FILE      also record a profile of the process over the measured
#                    time with perf (cpu-clock samples with call graphs)
#
# MOVRA is the program (its Dll folder beside it); TEST-DATA defaults to
# ../shared/testdata beside the project. With audio, the script starts a
# PulseAudio daemon of its own with a null sink as the only output (as
# tests/devices/host_audio/pulse_test.sh does). Run it by hand; it is no
# test and times nothing for CI.
#
# How it measures. CPU: the run time of every thread of the process
# (/proc/PID/task/*/schedstat) over the measured time, as a share of one
# core; the host's load and busy share are printed beside it, since the
# machine may be shared. Frames and sound: a probe library preloaded into
# the program (frameprobe.c, built here with cc) notes each rectangle put to
# the X server, each GL swap, each write to the audio server with the
# stream's playback time, and each underflow the server reports. The BK
# screen is the rectangle put most often among the largest ones; a frame is
# a put inside it (puts less than 2 ms apart count as one).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

workload=basic seconds=60 warmup=8 audio=1 load=0 loadcores= cores= renderer= keep= perf= keys=0 inner=0
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --workload) workload=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --no-audio) audio=0; shift ;;
    --load) load=$2; shift 2 ;;
    --load-cores) loadcores=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --renderer) renderer=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --perf) perf=$(realpath -m "$2"); shift 2 ;;
    --keys) keys=1; shift ;;
    --inner) inner=1; shift ;;
    -h|--help) sed -n '2,49p' "$0"; exit 0 ;;
    *) args+=("$1"); shift ;;
  esac
done
[ ${#args[@]} -ge 1 ] || { echo "usage: $0 [options] MOVRA [TEST-DATA]" >&2; exit 2; }
movra=$(realpath "${args[0]}")
data=$(realpath "${args[1]:-$root/../shared/testdata}")
case "$workload" in basic|scroll|azbk) ;; *) echo "unknown workload $workload" >&2; exit 2 ;; esac

if [ "$inner" = 0 ]; then
  for tool in xvfb-run xdotool cc; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
  done
  [ "$audio" = 0 ] || command -v pulseaudio >/dev/null || { echo "pulseaudio is not installed (or use --no-audio)" >&2; exit 1; }
  [ -f "$data/roms/monit10.rom" ] || { echo "no test data in $data" >&2; exit 1; }
  # Display numbers from 150 up: the test suite's own start from 99.
  exec xvfb-run -a -n 150 -s "-screen 0 1280x1024x24" "$0" --inner --workload "$workload" --seconds "$seconds" \
    --warmup "$warmup" --load "$load" ${loadcores:+--load-cores "$loadcores"} ${cores:+--cores "$cores"} ${renderer:+--renderer "$renderer"} ${keep:+--keep "$keep"} ${perf:+--perf "$perf"} \
    $([ "$keys" = 0 ] || echo --keys) \
    $([ "$audio" = 1 ] || echo --no-audio) "$movra" "$data"
fi

# ------------------------------------------------------------ set-up ---

work=$(mktemp -d /tmp/movra-realtime.XXXXXX)
pids=()      # processes of this script, ended by id at exit
groups=()    # process groups of the load loops
cleanup() {
  for g in "${groups[@]}"; do kill -TERM -- "-$g" 2>/dev/null || true; done
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ -n "$keep" ]; then mkdir -p "$keep" && cp -r "$work/." "$keep/"; fi
  rm -rf "$work"
}
trap cleanup EXIT

cc -shared -fPIC -O2 -o "$work/frameprobe.so" "$here/frameprobe.c" -ldl

# A program folder of its own: the settings file and the ROMs beside the
# program, the ROM files under the names the settings expect.
prog=$work/prog
mkdir -p "$prog/ROM" "$work/tmp" "$work/config"
cp "$movra" "$prog/Movra"
cp -r "$(dirname "$movra")/Dll" "$prog/"
r=$data/roms
ln -s "$r/monit10.rom" "$prog/ROM/bk10_017_mon.rom"
ln -s "$r/basic10_1.rom" "$prog/ROM/bk10_106_basic1.rom"
ln -s "$r/basic10_2.rom" "$prog/ROM/bk10_107_basic2.rom"
ln -s "$r/basic10_3.rom" "$prog/ROM/bk10_108_basic3.rom"
ln -s "$r/b11m_bos.rom" "$prog/ROM/bk11m_324_bos.rom"
ln -s "$r/b11m_ext.rom" "$prog/ROM/bk11m_325_ext.rom"
ln -s "$r/b11m_mstd.rom" "$prog/ROM/bk11m_330_mstd.rom"
ln -s "$r/basic11m_1.rom" "$prog/ROM/bk11m_327_basic1.rom"
head -c 8192 "$r/basic11m_0.rom" >"$prog/ROM/bk11m_328_basic2.rom"
tail -c 8192 "$r/basic11m_0.rom" >"$prog/ROM/bk11m_329_basic3.rom"
ln -s "$r/disk_326.rom" "$prog/ROM/DISK_326.rom"

# The scroll and azbk workload's program, loaded at 001000 and started
# there (-d FILE -r). It fills the screen memory with its own addresses
# (stripes that differ from line to line), sets the AY's mixer to tone A
# at full volume, then forever: moves the scroll register 0177664 on by one
# line, every eighth time gives tone A the next note of a scale, and waits
# about half a frame.
words=(
  012706 001000          # MOV  #1000,SP
  012700 040000          # MOV  #40000,R0
  012701 020000          # MOV  #20000,R1
  010020                 # 1$: MOV R0,(R0)+
  077102                 # SOB  R1,1$
  012737 177770 177714   # MOV  #^C7,@#177714     AY register 7, the mixer
  112737 000301 177714   # MOVB #^C76,@#177714    tone A only
  012737 177767 177714   # MOV  #^C10,@#177714    register 8, volume A
  112737 000360 177714   # MOVB #^C17,@#177714    full
  012703 001330          # MOV  #1330,R3          full screen, scroll 330
  005004                 # CLR  R4                note
  105203                 # 2$: INCB R3
  010337 177664          # MOV  R3,@#177664
  132703 000007          # BITB #7,R3
  001024                 # BNE  3$
  062704 000002          # ADD  #2,R4
  042704 177760          # BIC  #177760,R4        eight notes
  012737 177777 177714   # MOV  #^C0,@#177714     register 0, fine period
  016405 001152          # MOV  TABLE(R4),R5
  010502                 # MOV  R5,R2
  005102                 # COM  R2
  110237 177714          # MOVB R2,@#177714
  012737 177776 177714   # MOV  #^C1,@#177714     register 1, coarse period
  000305                 # SWAB R5
  005105                 # COM  R5
  110537 177714          # MOVB R5,@#177714
  012701 004540          # 3$: MOV #2400.,R1
  077101                 # 4$: SOB R1,4$
  000742                 # BR   2$
  000641 000564 000513 000471 000427 000370 000335 000321   # TABLE: C D E F G A B C
)
{
  printf '\x00\x02'                                    # load address 001000
  n=$((${#words[@]} * 2)); printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $((n >> 8)))"
  for w in "${words[@]}"; do
    v=$((8#$w)); printf "\\x$(printf %02x $((v & 255)))\\x$(printf %02x $((v >> 8)))"
  done
} >"$work/scroll.bin"

# The AZBK card's microSD folder beside the program: "az.ini" naming the
# card's start ROM, which here only waits (BR .) while the program given on
# the command line runs on the BK.
if [ "$workload" = azbk ]; then
  mkdir -p "$prog/AZBK"
  { printf '\xff\x01'; head -c 8190 /dev/zero; } >"$prog/AZBK/start.rom"
  printf '[ROM]\r\nR0=start.rom\r\n' >"$prog/AZBK/az.ini"
fi

# ------------------------------------------------------------- audio ---

if [ "$audio" = 1 ]; then
  export XDG_RUNTIME_DIR="$work/run" PULSE_RUNTIME_PATH="$work/run/pulse"
  mkdir -p "$PULSE_RUNTIME_PATH" && chmod 700 "$XDG_RUNTIME_DIR"
  export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
  HOME="$work" pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n --disallow-exit \
    --use-pid-file=no --log-target=stderr --log-level=error \
    --load="module-native-protocol-unix socket=$PULSE_RUNTIME_PATH/native auth-anonymous=1" \
    --load="module-null-sink sink_name=movra_null rate=44100" \
    --load="module-always-sink" 2>"$work/pulse.log" &
  pids+=($!)
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-sink movra_null
else
  # No server to be found: the program's sound falls back to the host clock.
  export PULSE_SERVER="unix:$work/no-server"
fi

# -------------------------------------------------------------- load ---

for _ in $(seq "$load"); do
  setsid ${loadcores:+taskset -c "$loadcores"} bash -c "while :; do c++ -std=c++20 -O2 -I'$root' -c '$root/core/CPUInstructions.cpp' -o /dev/null; done" \
    >/dev/null 2>&1 &
  groups+=($!)
done

# ------------------------------------------------------------ Movra ---

# Only the keys named: the program writes every other one with its default.
# A key missing from an existing file can have another default than a new
# file gives it: the register panes' refresh is named with a new file's, so
# they behave as on a first start.
if [ -n "$renderer" ] || [ "$workload" = azbk ]; then
  {
    printf '[Parameters]\r\nRegisters dump interval = 10\r\n'
    [ -z "$renderer" ] || printf 'Screen render type = %s\r\n' "$renderer"
    [ "$workload" != azbk ] || printf '[AZBK]\r\nAZ Default Screen = 0\r\n'
  } >"$prog/movra.ini"
fi
case "$workload" in
  basic) margs=() ;;
  scroll) margs=(-c BK-0010-01 -d "$work/scroll.bin" -r) ;;
  azbk) margs=(-c BK-0011M_AZBK -d "$work/scroll.bin" -r) ;;
esac
probe=$work/probe.log
: >"$probe"
(
  cd "$work"
  export TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/config MOVRA_FRAME_PROBE=$probe LD_PRELOAD=$work/frameprobe.so
  exec ${cores:+taskset -c "$cores"} "$prog/Movra" "${margs[@]}" >"$work/movra.log" 2>&1
) &
movra_pid=$!
pids+=("$movra_pid")

# The first start names the ROM files the test data lacks in one box
# (titled "Movra", "Movra сообщает" or, in older builds, "Movra для
# Windows");
# Return closes it.
frame=
for _ in $(seq 300); do
  frame=$(xdotool search --name ' - Movra' 2>/dev/null | head -1 || true)
  [ -n "$frame" ] && break
  for w in $(xdotool search --onlyvisible --name '^Movra( для Windows| сообщает)?$' 2>/dev/null || true); do
    xdotool windowfocus --sync "$w" key Return 2>/dev/null || true
  done
  kill -0 "$movra_pid" 2>/dev/null || { echo "Movra ended at start:"; cat "$work/movra.log"; exit 1; }
  sleep 0.1
done
[ -n "$frame" ] || { echo "no Movra window appeared"; exit 1; }
xdotool windowfocus --sync "$frame" 2>/dev/null || true
sleep "$warmup"

# ----------------------------------------------------------- measure ---

threads() {  # tid name ns switches, one line per thread
  local t
  for t in /proc/"$movra_pid"/task/*; do
    printf '%s %s %s %s\n' "${t##*/}" "$(tr ' ' '_' <"$t/comm" 2>/dev/null)" "$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null)" \
      "$(awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "$t/status" 2>/dev/null)"
  done
}
# Local timer interrupts and rescheduling interrupts on the cores this run
# has (each a wake of an idle core, on a virtual machine the dearest part of
# a thread's wake-up).
irqs() {
  local list
  list=${cores:-$(taskset -pc $$ | sed 's/.*: //')}
  awk -v list="$list" '
    BEGIN { n = split(list, parts, ","); for (i = 1; i <= n; ++i) { m = split(parts[i], r, "-"); for (c = r[1]; c <= (m > 1 ? r[2] : r[1]); ++c) want[c] = 1 } }
    $1 == "LOC:" || $1 == "RES:" || $1 == "CAL:" { for (c in want) sum[$1] += $(c + 2) }
    END { print sum["LOC:"] + 0, sum["RES:"] + sum["CAL:"] }' /proc/interrupts
}
host_cpu() { awk '/^cpu / { idle = $5 + $6; total = 0; for (i = 2; i <= NF; ++i) total += $i; print total, idle }' /proc/stat; }

threads >"$work/threads0"
read -r loc0 res0 < <(irqs)
read -r cpu_total0 cpu_idle0 < <(host_cpu)
load0=$(cut -d' ' -f1-3 /proc/loadavg)
line0=$(wc -l <"$probe")
t0=$(date +%s%N)
if [ "$keys" = 1 ]; then
  # xdotool types into the focused window, the BK screen's view.
  setsid bash -c "end=\$((SECONDS + $seconds - 1)); while [ \$SECONDS -lt \$end ]; do
    xdotool key 1; sleep 0.25; xdotool key BackSpace; sleep 0.25; done" >/dev/null 2>&1 &
  groups+=($!)
fi
if [ -n "$perf" ]; then
  perf record -q -F 4999 -e cpu-clock:u -g -p "$movra_pid" -o "$perf" -- sleep "$seconds" >/dev/null 2>&1
else
  sleep "$seconds"
fi
threads >"$work/threads1"
read -r loc1 res1 < <(irqs)
read -r cpu_total1 cpu_idle1 < <(host_cpu)
load1=$(cut -d' ' -f1-3 /proc/loadavg)
line1=$(wc -l <"$probe")
t1=$(date +%s%N)
kill -0 "$movra_pid" 2>/dev/null || { echo "Movra ended during the run:"; cat "$work/movra.log"; exit 1; }
# What the window showed at the end, kept with --keep.
[ -z "$keep" ] || ! command -v import >/dev/null || import -window root "$work/shot.png" 2>/dev/null || true
sed -n "$((line0 + 1)),${line1}p" "$probe" >"$work/events"

wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
echo "Movra: $movra"
echo "workload: $workload; renderer: ${renderer:-default}; audio: $([ "$audio" = 1 ] && echo 'PulseAudio, null sink' || echo 'no server'); busy compilers: $load"
echo "host: $(nproc --all) cores, this run on $(taskset -pc $$ | sed 's/.*: //')${cores:+, the program alone on $cores}${loadcores:+, compilers on $loadcores}; load average $load0 at the start, $load1 at the end;" \
  "all cores $(awk -v t0="$cpu_total0" -v i0="$cpu_idle0" -v t1="$cpu_total1" -v i1="$cpu_idle1" \
    'BEGIN { printf "%.0f%%", 100 * (1 - (i1 - i0) / (t1 - t0)) }') busy"
awk -v w="$wall" -v a=$((loc1 - loc0)) -v b=$((res1 - res0)) \
  'BEGIN { printf "interrupts on the run'"'"'s cores: %.1f/s timer, %.1f/s from other cores\n", a / w, b / w }'
echo
echo "CPU per thread over $wall s (share of one core; how often the thread was switched in, per second):"
awk -v wall="$wall" -v main="$movra_pid" '
  FNR == NR { before[$1] = $3; sw[$1] = $4; next }
  { d = $3 - ($1 in before ? before[$1] : 0); sum += d; s = $4 - ($1 in sw ? sw[$1] : 0); sws += s
    name = $1 == main ? $2 " (UI)" : $2
    printf "  %-8s %-28s %6.2f%% %7.1f/s\n", $1, name, 100 * d / (wall * 1e9), s / wall }
  END { printf "  %-37s %6.2f%% %7.1f/s\n", "whole process", 100 * sum / (wall * 1e9), sws / wall }
' "$work/threads0" "$work/threads1" | sort -k1,1 -s
echo

# The BK screen's rectangle: the renderer puts only the bands of rows that
# changed, all with the screen's left edge and width, so the screen is the
# column (left edge, width) put most often, leaving out the bars as wide as
# the display (the oscilloscope, the status bar) and the narrow cells of the
# panes; its top and bottom are those of all its puts.
awk '
  $1 == "put" && $6 >= 256 && $6 < 1280 { key = $4 " " $6; n[key]++
    if (!(key in top) || $5 < top[key]) top[key] = $5
    if ($5 + $7 > bottom[key]) bottom[key] = $5 + $7 }
  END {
    for (k in n) if (n[k] >= 10 && n[k] > best) { best = n[k]; rect = k }
    if (rect != "") { split(rect, r, " "); print r[1], top[rect], r[2], bottom[rect] - top[rect] }
  }' "$work/events" >"$work/rect"
echo -n "frames reaching the window: "
if [ -s "$work/rect" ]; then
  read -r rx ry rw rh <"$work/rect"
  echo "(the screen is the ${rw}x${rh} rectangle at $rx,$ry)"
  awk -v x="$rx" -v y="$ry" -v w="$rw" -v h="$rh" '
    $1 == "put" && $4 >= x && $5 >= y && $4 + $6 <= x + w && $5 + $7 <= y + h {
      if (last == "" || $2 - last >= 2e6) { if (last != "") print ($2 - last) / 1e6; last = $2 } }
  ' "$work/events" | sort -n >"$work/intervals"
elif grep -q '^swap' "$work/events"; then
  echo "(OpenGL swaps)"
  awk '$1 == "swap" { if (last != "") print ($2 - last) / 1e6; last = $2 }' "$work/events" | sort -n >"$work/intervals"
else
  echo "(none: the picture did not change)"
  : >"$work/intervals"
fi
awk -v wall="$wall" '
  { v[NR] = $1 }
  function p(q) { i = int(q * NR + 0.999999); if (i < 1) i = 1; if (i > NR) i = NR; return v[i] }
  END {
    if (NR == 0) { print "  no frame intervals"; exit }
    printf "  %d intervals, %.2f frames/s\n", NR, (NR + 1) / wall
    printf "  interval ms: min %.2f, p1 %.2f, p50 %.2f, p90 %.2f, p99 %.2f, p99.9 %.2f, max %.2f\n", v[1], p(0.01), p(0.5), p(0.9), p(0.99), p(0.999), v[NR]
    for (i = 1; i <= NR; ++i) if (v[i] >= 18 && v[i] <= 22) within++
    printf "  within 20 +- 2 ms: %.1f%%\n", 100 * within / NR
  }' "$work/intervals"
if [ "$keys" = 1 ] && [ -s "$work/rect" ]; then
  # From each key press read from the X server to the first put into the
  # screen after it (the echo; the cursor's blink may now and then come
  # first and make one figure shorter).
  awk -v x="$rx" -v y="$ry" -v w="$rw" -v h="$rh" '
    $1 == "key" { if (pending == "") pending = $2 }
    $1 == "put" && pending != "" && $4 >= x && $5 >= y && $4 + $6 <= x + w && $5 + $7 <= y + h {
      print ($2 - pending) / 1e6; pending = "" }
  ' "$work/events" | sort -n | awk '
    { v[NR] = $1 }
    END {
      if (!NR) { print "  key to screen: no echo seen"; exit }
      i = int(NR * 0.9) + 1; if (i > NR) i = NR
      printf "  key press to its echo on the screen, ms (%d keys): min %.1f, p50 %.1f, p90 %.1f, max %.1f\n", NR, v[1], v[int(NR / 2) + 1], v[i], v[NR]
    }'
fi
echo

if [ "$audio" = 1 ]; then
  awk -v wall="$wall" '
    $1 == "write" { bytes[$3] += $4; if ($5 >= 0) { last[$3] = $2; played[$3] = $5; written[$3] = bytes[$3] } }
    $1 == "underflow" { under++ }
    END {
      for (s in bytes) {
        printf "audio stream %s: %.1f s of 44.1 kHz stereo written in %.1f s\n", s, bytes[s] / 176400, wall
      }
      printf "audio underruns reported by the server: %d\n", under
    }' "$work/events"
  awk '$1 == "attr" { printf "stream buffer at the server (ms): maxlength %.1f, target %.1f, prebuffer %.1f, minimum request %.1f\n", $4 / 176.4, $5 / 176.4, $6 / 176.4, $7 / 176.4 }' "$probe"
  # The server's latency for the stream (written and not yet played, the
  # sink's own latency included), asked afresh every 200 ms; the program's
  # own ring of buffers comes on top of this.
  awk '$1 == "latency" { print $4 / 1e3 }' "$work/events" | sort -n | awk '
    { v[NR] = $1 }
    END {
      if (!NR) exit
      i = int(NR * 0.99) + 1; if (i > NR) i = NR
      printf "server latency, ms (%d samples): min %.1f, p50 %.1f, p99 %.1f, max %.1f\n", NR, v[1], v[int(NR / 2) + 1], v[i], v[NR]
    }'
fi
