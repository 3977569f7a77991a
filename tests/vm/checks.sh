#!/bin/sh
# The checks of the kernel test VM; $1 is the scenario from the kernel command line:
#   main     every device check; last, the display is stopped with SIGSTOP and softdog must
#            reset the VM
# Settings of the run come from /etc/helmvm.conf (panel size, product, and EEPROM=none or
# CAN=none where the kernel or the machine has no such device: their checks are skipped; the
# display's command line and stop timeout from its installed service).
# Every wait is for an event (a line in the display's log, a frame on the bus, an answer on the
# console, the panel at rest) and gives up after a limit: a base limit for an idle host core
# times SCALE, how many times slower than that this VM's CPU measured at the start of the boot.
# A wait that runs out says what it waited for.
. /etc/helmvm.conf
M=/lib/modules
T=/usr/bin/vm_tools
LOG=/out/display.log
pass() { echo "VMCHECK $1 PASS $2"; }
fail() { echo "VMCHECK $1 FAIL $2"; }
skip() { echo "VMCHECK $1 SKIP $2"; }
check() { name=$1; shift; if "$@"; then pass "$name"; else fail "$name"; fi; }
# A check on the CAN bus, skipped where the VM has none.
can_check() {
  if [ "$CAN" = none ]; then skip "$1" "$CAN_ABSENT"; else check "$@"; fi
}
uptime_s() { cut -d' ' -f1 /proc/uptime; }
finish() { sync; umount /out 2>/dev/null; poweroff -f; }

# How many times slower than on an idle host core (REF_LOOP_MS, from run-vm) a fixed loop of
# the shell runs here, at least 1: emulation and the host's load both count. Every limit below
# is its base times SCALE; the watchdog's margin (vm_watchdog.cpp) is the board's timeout times
# SCALE, doubled for a load that grows after the measurement.
measure_speed() {
  a=$(uptime_s)
  awk 'BEGIN { for (i = 0; i < 1000000; i++) s += i * 2 }'
  b=$(uptime_s)
  LOOP_MS=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%d", (b - a) * 1000 }')
  SCALE=$(awk -v m="$LOOP_MS" -v r="$REF_LOOP_MS" 'BEGIN { s = int((m + r - 1) / r); print (s < 1 ? 1 : s) }')
  WD_MARGIN=$((3 * SCALE * 2))
  export VM_WAIT_SCALE=$SCALE
  echo "FIGURE cpu-speed a loop of the shell took $LOOP_MS ms ($REF_LOOP_MS ms on an idle host core): limits times $SCALE, watchdog margin $WD_MARGIN s"
}
lim() { echo $(($1 * SCALE)); }

# The console shows the VM is alive while a long wait runs; run-vm stops a VM that goes quiet.
heartbeat() { while :; do sleep 30; echo "VMALIVE $(uptime_s)"; done & }

# wait_for BASE WHAT COMMAND...: runs COMMAND every 0.2 s until it succeeds, for up to BASE
# times SCALE seconds; then says what it waited for and fails.
wait_for() {
  limit=$(lim $1) what=$2
  shift 2
  end=$(awk -v u="$(uptime_s)" -v l="$limit" 'BEGIN { print u + l }')
  while :; do
    "$@" && return 0
    awk -v u="$(uptime_s)" -v e="$end" 'BEGIN { exit !(u >= e) }' && break
    usleep 200000
  done
  echo "vm: waited $limit s for $what"
  return 1
}

# Waits for the pattern $1 in the display's log, for up to $2 times SCALE seconds.
in_log() { grep -q "$1" $LOG 2>/dev/null; }
wait_log() { wait_for "$2" "\"$1\" in the display's log" in_log "$1"; }

# Starts the display in the background with its output in $LOG, by the command line of its
# service; $1 = 1 to pose as a board kernel the version gate accepts.
start_display() {
  : > $LOG
  if [ "$1" = 1 ]; then
    rm -f /tmp/watchdog.log /tmp/watchdog-board
    VM_UNAME_RELEASE=$PASSING_RELEASE VM_WATCHDOG_MARGIN=$WD_MARGIN VM_WATCHDOG_LOG=/tmp/watchdog.log \
      LD_PRELOAD="/usr/lib/libvm_uname.so /usr/lib/libvm_watchdog.so" \
      $DISPLAY_COMMAND >> $LOG 2>&1 &
  else
    $DISPLAY_COMMAND >> $LOG 2>&1 &
  fi
  DISPLAY_PID=$!
}

display_gone() { ! kill -0 $DISPLAY_PID 2>/dev/null; }

# As systemd stops the service: SIGTERM, with SIGCONT after it for a display that was stopped,
# then the stop timeout for the teardown (the board's, times SCALE), then SIGKILL.
stop_display() {
  kill -TERM $DISPLAY_PID 2>/dev/null
  kill -CONT $DISPLAY_PID 2>/dev/null
  t=$(uptime_s)
  EXIT_CODE=killed
  if ! wait_for $STOP_TIMEOUT "the display to exit after SIGTERM (the service's TimeoutStopSec)" display_gone; then
    kill -KILL $DISPLAY_PID; wait $DISPLAY_PID; return 1
  fi
  wait $DISPLAY_PID
  EXIT_CODE=$?
  STOP_TOOK=$(awk -v a=$t -v b=$(uptime_s) 'BEGIN { printf "%.2f", b - a }')
  return 0
}

# The modules of one group of devices, in the order and with the arguments the host wrote.
load_group() {
  while read -r m args; do
    # softdog counts from the open, before the display sets its timeout: the margin from then.
    [ "$m" = softdog ] && args="$args soft_margin=$WD_MARGIN"
    insmod $M/$m.ko $args || echo "vm: module $m did not load"
  done < $M/$1.list
}

load_drivers() {
  for g in watchdog panel eeprom can touch; do load_group $g; done
  # The board's serial port names: the I/O board on port 2, the serial console on port 3.
  ln -sf /dev/ttyS1 /dev/ttySP2
  ln -sf /dev/ttyS2 /dev/ttySP3
  [ -c /dev/fb0 ] && [ -c /dev/watchdog ] && { [ "$EEPROM" = none ] || [ -c /dev/i2c-0 ]; } &&
    { [ "$CAN" = none ] || { [ -e /sysfs/class/net/can0 ] && [ -e /sysfs/class/net/can1 ]; }; }
}

# The pixel at (x, y) of a raw RGB565 panel dump, as 4 hex digits.
pixel() { hexdump -s $((($3 * PANEL_W + $2) * 2)) -n 2 -e '1/2 "%04X"' "$1"; }

# The blink fills the panel red, then white, each for half a second.
gate_blinks() {
  $T fbdump /out/gate.rgb565 > /dev/null || return 1
  p=$(pixel /out/gate.rgb565 $((PANEL_W / 2)) $((PANEL_H / 2)))
  case $p in F800|FFFF) return 0 ;; esac
  return 1
}

check_gate_fails() {
  start_display 0
  wait_log "RootFS Version" 20 || { stop_display; return 1; }
  wait_for 10 "the panel to blink red or white" gate_blinks
  blinked=$?
  stop_display
  echo "gate: real release $(uname -r), panel centre $p"
  return $blinked
}

# "frames N at M ms" from the display's console.
frames() { $T console /dev/ttyS3 frames | sed -n 's/^frames \([0-9]*\) at.*/\1/p'; }
# The display is in its main loop: it has presented a frame, after its start-up's last kick.
presenting() { n=$(frames); [ -n "$n" ] && [ "$n" -gt 0 ]; }
# The banner comes once the serial console is open (a question before would go unheard), then
# the first frame.
wait_presenting() {
  wait_log "QTX" $1 && wait_for $1 "the display's first frame (console: frames)" presenting
}

check_start() {
  t0=$(uptime_s)
  start_display 1
  wait_presenting 30 || return 1
  t1=$(uptime_s)
  echo "FIGURE first-frame $(awk -v a=$t0 -v b=$t1 'BEGIN { printf "%.2f s after start, %.1f s after boot", b - a, b }')"
  wait_log "OS Memory" 20 || return 1
  grep -q "Kernel Version: ${PASSING_RELEASE##*-}" $LOG
}

# The panel once it has stopped changing: two dumps three seconds apart are the same (the
# slowest periodic data, the tank senders', comes every 2.5 s). After the limit the last dump
# stands; the host's comparison then decides.
settled() {
  $T fbdump /out/panel-next.rgb565 > /dev/null || return 1
  if [ -s /out/panel.rgb565 ] && cmp -s /out/panel.rgb565 /out/panel-next.rgb565; then return 0; fi
  mv /out/panel-next.rgb565 /out/panel.rgb565
  sleep 3
  return 1
}

# The display's controller stopped under it (QEMU's SJA1000 cannot be driven into bus off): the
# stack stops sending, its next send (the heartbeat at the latest) fails, and it reopens the
# port through libsocketcan and claims its address again.
check_bus_down_recovers() {
  ip link set can1 down
  # Listening starts once the controller is down: a claim heard from here on is the display's
  # new one, however busy the other nodes keep the bus meanwhile.
  $T canwait can0 $(lim 90) 18EEFF80 > /out/can0-after-down.txt &
  dump=$!
  t=$(uptime_s)
  wait_for 90 "can1 to be up again" sh -c '[ "$(cat /sysfs/class/net/can1/operstate)" = up ]'
  echo "FIGURE can1-back-up $(awk -v a=$t -v b=$(uptime_s) 'BEGIN { printf "%.1f s after it was stopped", b - a }')"
  check can-recovers-after-controller-stop wait $dump
  grep vm_tools /out/can0-after-down.txt
}

# Frames from the other controller as fast as the queue takes them: the display's controller
# must take all of them and the display must go on answering.
check_flood() {
  rx0=$(cat /sysfs/class/net/can1/statistics/rx_packets)
  er0=$(($(cat /sysfs/class/net/can1/statistics/rx_dropped) + $(cat /sysfs/class/net/can1/statistics/rx_over_errors)))
  $T canflood can0 09F20021 3
  rx1=$(cat /sysfs/class/net/can1/statistics/rx_packets)
  er1=$(($(cat /sysfs/class/net/can1/statistics/rx_dropped) + $(cat /sysfs/class/net/can1/statistics/rx_over_errors)))
  echo "FIGURE can-flood-received $(( (rx1 - rx0) / 3 )) frames/s at the display's controller, $((er1 - er0)) dropped"
  check console-after-flood sh -c "$T console /dev/ttyS3 version | grep -q ."
}

live_engine_speed() {
  $T console /dev/ttyS3 "live 0 0" > /out/live.txt
  grep -q 'valid 1 value 4400' /out/live.txt
}
# Every live id given is valid for instance 0.
live_valid() {
  for id in "$@"; do $T console /dev/ttyS3 "live $id 0" | grep -q 'valid 1' || return 1; done
}
ioboard_running() {
  $T console /dev/ttyS3 ioboard > /out/ioboard.txt
  grep -q 'running 1' /out/ioboard.txt
}

# helmsim peers carries out the lines written to its standard input (fd 4 here) and answers
# each with "helmsim peers: LINE: ANSWER" in its log.
PEERS_LOG=/out/peers.log
peers_answers() { grep -c '^helmsim peers: ' $PEERS_LOG; }
peers_answered() { [ "$(peers_answers)" -ge "$1" ]; }
# peers LINE: the answer in $ANSWER.
peers() {
  n=$(($(peers_answers) + 1))
  echo "$1" >&4
  ANSWER=
  wait_for 10 "helmsim peers to answer '$1'" peers_answered $n || return 1
  ANSWER=$(grep '^helmsim peers: ' $PEERS_LOG | sed -n "${n}s/^helmsim peers: [^:]*: //p")
}

# The settings as the display stores them below /app/data/config, named after the program.
SETTINGS=/app/data/config/$(basename "${DISPLAY_COMMAND%% *}")-eeprom.dat
# The record's sequence in a settings file (bytes 4..7, little-endian); -1 without a file.
file_sequence() {
  if [ -f "$1" ]; then hexdump -s 4 -n 4 -e '1/4 "%u"' "$1"; else echo -1; fi
}
# "store loaded primary record file sequence L now S": the record's sequence now, S.
store_now() {
  $T console /dev/ttyS3 store | tr -d '\r' > /tmp/store.txt
  sed -n 's/^store loaded .* now \([0-9]*\)$/\1/p' /tmp/store.txt
}
store_failing() {
  n=$(store_now)
  [ -n "$n" ] && [ "$n" -gt "$1" ] && grep -q 'failing 1' /tmp/store.txt
}

# The service's stop: a setting changed just before the SIGTERM reaches the file in the
# teardown. The flash is full meanwhile (a small tmpfs over the config folder), so each
# generation fails, its temporary file removed, and the writer tries again a second later. The
# display is stopped (SIGSTOP) the moment one fails, room is made, and SIGTERM comes before it
# runs again: its teardown closes the store well within that second, so the file holds the
# change because the close wrote its last generation (or, were the teardown slower than the
# second, because the writer's next try did: written after the SIGTERM either way).
check_teardown() {
  before=$(store_now)
  mount -t tmpfs -o size=16k,mode=0755 flash-full /app/data/config
  # A brightness the display does not have, stored at once: shared by the second display on
  # the bus, or else dimmed on the brightness overlay by the front keys.
  if [ "$CAN" != none ]; then
    peers "backlight 20"
  else
    press_key 5 && wait_for 10 "the keys released (console: keys)" keys_mask 0x00 &&
      wait_frames 2 && press_key 2
  fi
  wait_for 30 "the brightness stored and its generation failing (console: store)" \
    store_failing "${before:-0}"
  held=$?
  wanted=$(store_now)
  cat /tmp/store.txt
  $T stopondelete /app/data/config "${SETTINGS##*/}.new" $DISPLAY_PID $(lim 10)
  caught=$?
  mount -o remount,size=1m /app/data/config
  on_file=$(file_sequence "$SETTINGS")
  stop_display
  stopped=$?
  echo "FIGURE teardown ${STOP_TOOK:-} s from SIGTERM to the exit (the service allows $STOP_TIMEOUT s)"
  stored=$(file_sequence "$SETTINGS")
  echo "settings: sequence $wanted in the record at the SIGTERM, $on_file in the file then, $stored after the exit"
  check settings-written-at-sigterm sh -c "[ $held = 0 ] && [ $caught = 0 ] && [ $stopped = 0 ] && [ $on_file -lt $wanted ] && [ $stored -ge $wanted ]"
}

# The front keys are plain files at their GPIO paths, active low.
key_line() { set -- $1 68 69 71 99 70; shift $1; echo $1; }
# press_key N: key N down until the display holds it, then up.
press_key() {
  echo 0 > /sys/class/gpio/gpio$(key_line $1)/value
  wait_for 10 "key $1 held (console: keys)" keys_mask "$(printf '0x%02x' $((1 << ($1 - 1))))"
  pressed=$?
  echo 1 > /sys/class/gpio/gpio$(key_line $1)/value
  return $pressed
}
frames_past() { [ "$(frames)" -ge "$1" ] 2>/dev/null; }
# wait_frames N: N more frames presented, so that what the last one started has been drawn.
wait_frames() { f=$(frames); wait_for 10 "$1 more frames (console: frames)" frames_past $((${f:-0} + $1)); }

# The touch platform's touchscreen: a uinput device that tslib's input module reads, as the
# board's touch controller. Before the display starts: it opens the device at start-up.
TOUCH_FIFO=/tmp/touch
start_touchscreen() {
  mkfifo $TOUCH_FIFO
  $T touchscreen $PANEL_W $PANEL_H /sysfs $TOUCH_FIFO > /out/touchscreen.log 2>&1 &
  wait_for 10 "the touchscreen's event device (vm_tools touchscreen)" \
    grep -q '^touchscreen /dev/' /out/touchscreen.log || return 1
  # What the touch platform's image sets for the display.
  TSLIB_TSDEVICE=$(sed -n 's/^touchscreen //p' /out/touchscreen.log)
  export TSLIB_TSDEVICE TSLIB_CONFFILE=/etc/ts.conf TSLIB_PLUGINDIR=$TSLIB_PLUGINS \
    TSLIB_CALIBFILE=/etc/pointercal
  echo "touchscreen: $TSLIB_TSDEVICE, $(cat /sysfs/class/input/*/name | tr '\n' ' ')"
}
# The middle of key slot n (its fifth of the width), in the key bar's rows.
slot_x() { echo $((($1 - 1) * PANEL_W / 5 + PANEL_W / 10)); }
BAR_Y=$((PANEL_H - 14))
keys_mask() { $T console /dev/ttyS3 keys | grep -q "^keys mask $1 "; }
page_is() { $T console /dev/ttyS3 page > /tmp/page.txt; grep -q "^page $1 " /tmp/page.txt; }
# A finger on key slot $1 until the display holds that key, then lifted.
tap() {
  echo "down $(slot_x $1) $BAR_Y" > $TOUCH_FIFO
  wait_for 10 "the finger on slot $1 to hold key $1 (console: keys)" \
    keys_mask "$(printf '0x%02x' $((1 << ($1 - 1))))"
  pressed=$?
  echo up > $TOUCH_FIFO
  return $pressed
}
# From the first home page: the boat chain on slot 2, back home on slot 3.
check_touch_pages() {
  page_is 21 || { echo "vm: not on the first home page: $(cat /tmp/page.txt)"; return 1; }
  tap 2 && wait_for 10 "page 25 after a tap on slot 2 (console: page)" page_is 25 &&
    tap 3 && wait_for 10 "page 21 after a tap on slot 3 (console: page)" page_is 21
}

BUZZER=/sys/class/pwm/pwmchip0/pwm0/duty_cycle
alarm_is() { $T console /dev/ttyS3 faults > /tmp/faults.txt; grep -q "^faults [0-9]* alarm $1" /tmp/faults.txt; }
acknowledged() { alarm_is 0 && grep -q 'state acknowledged' /tmp/faults.txt; }
# Read while the display rewrites it, the duty file may be empty for a moment: not a sound.
buzzer_on() { d=$(cat $BUZZER); [ "${d:-0}" -gt 0 ]; }
buzzer_off() { d=$(cat $BUZZER); [ "${d:-0}" = 0 ]; }
output2_on() { peers "ioboard outputs" && set -- $ANSWER && [ "$1" = ok ] && [ "$3" != 00 ]; }
# Output 2's changes in the board's record (output-log): their count and the last level.
output2_changes() {
  peers "ioboard output-log" || return 1
  changes=$(echo "$ANSWER" | tr ' ' '\n' | grep -c ':2:')
  last=$(echo "$ANSWER" | tr ' ' '\n' | grep ':2:' | tail -n 1 | cut -d: -f3)
}
# Buzzer and output 2 stay off for three beats of the alarm as the display lives them: until
# 3 s have passed and it has presented 3 s of frames (60 Hz) since, so that a display the
# host starves of time has had its three beats too.
alarm_outputs_quiet() {
  output2_changes || return 1
  c0=$changes
  f=$(frames)
  u=$(uptime_s)
  end=$(awk -v u="$u" 'BEGIN { print u + 3 }')
  give_up=$(awk -v u="$u" -v l="$(lim 30)" 'BEGIN { print u + l }')
  until awk -v u="$(uptime_s)" -v e="$end" 'BEGIN { exit !(u >= e) }' && frames_past $((${f:-0} + 180)); do
    buzzer_off || { echo "vm: the buzzer sounded after the acknowledgement"; return 1; }
    awk -v u="$(uptime_s)" -v e="$give_up" 'BEGIN { exit !(u >= e) }' &&
      { echo "vm: waited $(lim 30) s for 180 frames after the acknowledgement"; return 1; }
    usleep 100000
  done
  output2_changes || return 1
  [ "$changes" = "$c0" ] && [ "$last" = 00 ] ||
    { echo "vm: output 2 changed $((changes - c0)) times after the acknowledgement, last to $last"; return 1; }
}
# A red audible fault from the engine module sounds the alarm until a tap on slot 3.
check_touch_acknowledges() {
  peers "fault 16 3 on"
  wait_for 30 "the alarm for fault 16 3 (console: faults)" alarm_is 1 &&
    wait_for 10 "the buzzer to sound" buzzer_on &&
    wait_for 10 "output 2 to pulse (helmsim peers: ioboard outputs)" output2_on || return 1
  tap 3 && wait_for 10 "the fault acknowledged and the alarm silent (console: faults)" acknowledged &&
    wait_for 5 "the key beep to end" buzzer_off && alarm_outputs_quiet &&
    { page_is 21 || { echo "vm: the tap did more than acknowledge: $(cat /tmp/page.txt)"; false; }; }
  quiet=$?
  cat /tmp/faults.txt
  peers "fault 16 3 off"
  return $quiet
}

# helmsim run on real interfaces: a display under a device root with its NMEA 2000 port on a
# SocketCAN interface. H is helmsim as installed, with the display beside it.
H=/usr/bin/helmsim
# sim_says ROOT LINE PATTERN: the console of the display under ROOT answers LINE with PATTERN.
sim_says() { $H console $1 "$2" > /tmp/sim-answer.txt 2>&1 && grep -q "$3" /tmp/sim-answer.txt; }
# sim_start ROOT LOG ARGS...: helmsim run of a new root, until its display answers on the console.
sim_start() {
  r=$1 l=$2
  shift 2
  # helmsim run's serial console is a pty.
  mkdir -p /dev/pts && { mountpoint -q /dev/pts || mount -t devpts devpts /dev/pts; }
  $H root $r --product $PRODUCT > /dev/null || return 1
  $H run $r "$@" > $l 2>&1 &
  SIM_PID=$!
  wait_for 60 "the display under $r to answer (helmsim console version)" sim_says $r version .
}
sim_gone() { ! kill -0 $SIM_PID 2>/dev/null; }
# As helmsim run is stopped from a terminal; its display's teardown within the service's limit.
sim_stop() {
  kill -TERM $SIM_PID 2>/dev/null
  wait_for $STOP_TIMEOUT "helmsim run to end after SIGTERM" sim_gone || kill -KILL $SIM_PID
  wait $SIM_PID
}
engine_4400() { sim_says $1 "live engine_speed" 'engine_speed valid 1 value 4400 rpm'; }
# sim_engine_speed BASE ROOT: the run under ROOT started, and its display had 4400 rpm in time.
sim_engine_speed() {
  [ "$SIM_STARTED" = 0 ] &&
    wait_for $1 "engine speed 4400 under $2 (helmsim console live engine_speed)" engine_4400 $2
}
# helmsim nodes lists the display (0x80, its product information) and the engine module (0x20).
nodes_listed() {
  $H nodes $1 --seconds 3 > /out/vcan-nodes.txt 2>&1 &&
    grep -q '^0x80 NAME' /out/vcan-nodes.txt && grep -q 'KIVO' /out/vcan-nodes.txt &&
    grep -q '^0x20 NAME' /out/vcan-nodes.txt
}
# helmsim cansend until the kernel's own socket on the interface (vm_tools canwait) has heard it.
send_until_heard() {
  while kill -0 $1 2>/dev/null; do
    $H cansend $2 1CFF0101#C0FFEE > /dev/null || return 1
    usleep 500000
  done
  wait $1
}

# vcan0 with the cruise boat's nodes beside the display on it: the display takes the engine
# speed from them, and helmsim's tools on the root reach the interface, the kernel's own socket
# hearing what they send.
check_sim_on_vcan() {
  if [ "$VCAN" = none ]; then
    for c in engine-speed nodes cansend decode; do skip sim-on-vcan-$c "$VCAN_ABSENT"; done
    return
  fi
  if ! ip link add name vcan0 type vcan || ! ip link set vcan0 up; then
    fail sim-on-vcan-engine-speed "vcan0 cannot be made"
    return
  fi
  r=/tmp/vcanroot
  sim_start $r /out/vcan-run.log --can vcan0 --boat cruise --no-ioboard
  SIM_STARTED=$?
  check sim-on-vcan-engine-speed sim_engine_speed 30 $r
  cp /tmp/sim-answer.txt /out/vcan-live.txt
  check sim-on-vcan-nodes wait_for 30 "the display and the engine module in helmsim nodes" nodes_listed $r
  $T canwait vcan0 $(lim 20) 1CFF0101 > /out/vcan-dump.txt &
  check sim-on-vcan-cansend send_until_heard $! $r
  $H candump $r --decode --pgn 127488 --count 1 --seconds $(lim 20) > /out/vcan-decode.txt 2>&1
  check sim-on-vcan-decode grep -q 'engine_speed:0 4400 rpm' /out/vcan-decode.txt
  sim_stop
  cat /out/vcan-run.log /out/vcan-live.txt /out/vcan-nodes.txt /out/vcan-decode.txt
}

# The same on a real controller: a display under a device root on can1, the cruise boat of
# helmsim peers still on can0. The display leaves a host's interface as it finds it, so can1
# is brought up first, as its owner would.
check_sim_on_sja1000() {
  $T canup can1 250000
  r=/tmp/sjaroot
  sim_start $r /out/sja-run.log --can can1 --no-ioboard
  SIM_STARTED=$?
  check sim-on-sja1000-engine-speed sim_engine_speed 60 $r
  cp /tmp/sim-answer.txt /out/sja-live.txt
  sim_stop
  cat /out/sja-run.log /out/sja-live.txt
}

watchdog_figures() {
  [ -s /tmp/watchdog.log ] || { echo "watchdog: no figures from libvm_watchdog"; return; }
  cp /tmp/watchdog.log /out/watchdog.log
  echo "FIGURE watchdog-startup-gap $(sed -n 's/^startup-gap //p' /tmp/watchdog.log) s from the arming kick to the next (the board's timeout: 3 s, the margin here until the SIGSTOP check: $WD_MARGIN s)"
  echo "FIGURE watchdog-longest-loop-gap $(sed -n 's/^longest-loop-gap \([0-9.]*\) after kick \([0-9]*\)/\1 s, after kick \2/p' /tmp/watchdog.log) between two later kicks"
}

main() {
  heartbeat
  check drivers load_drivers
  [ "$PRODUCT" = 256 ] && check touchscreen-through-uinput start_touchscreen
  check panel-three-high $T fbsetup $PANEL_W $PANEL_H 3
  check gate-fails-on-real-release check_gate_fails
  check uart-for-board [ -c /dev/ttyS4 ]
  mkfifo /tmp/peers.in
  if [ "$CAN" = none ]; then
    /usr/bin/helmsim peers --serial /dev/ttyS4 --boat cruise --product $PRODUCT \
      --firmware /app/bin/ioboard${PRODUCT}.bin < /tmp/peers.in > $PEERS_LOG 2>&1 &
  else
    $T canup can0 250000
    /usr/bin/helmsim peers --can can0 --serial /dev/ttyS4 --boat cruise --product $PRODUCT \
      --firmware /app/bin/ioboard${PRODUCT}.bin < /tmp/peers.in > $PEERS_LOG 2>&1 &
    # What the display sends from its start, until both its address claim and its product
    # information have been heard.
    $T canwait can0 $(lim 60) 18EEFF80 19F01480 > /out/can0.txt &
    dump=$!
  fi
  PEERS_PID=$!
  # Held open for the whole boot: the peers' input never ends.
  exec 4> /tmp/peers.in
  check banner-and-gate check_start
  ls -l /proc/$DISPLAY_PID/fd
  if [ "$CAN" != none ]; then
    wait $dump
    grep vm_tools /out/can0.txt
    for i in can0 can1; do
      echo "$i: state $(cat /sysfs/class/net/$i/operstate) tx $(cat /sysfs/class/net/$i/statistics/tx_packets) rx $(cat /sysfs/class/net/$i/statistics/rx_packets)"
    done
  fi
  # The display claims 128 (0x80) on a display of engine position 0.
  can_check address-claim grep -q '^18EEFF80#' /out/can0.txt
  can_check product-information grep -q '^19F01480#' /out/can0.txt
  f0=$(frames); a=$(uptime_s); sleep 3; f1=$(frames); b=$(uptime_s)
  echo "FIGURE frames-per-second $(awk -v f0=$f0 -v f1=$f1 -v a=$a -v b=$b 'BEGIN { printf "%.1f", (f1 - f0) / (b - a) }')"
  check one-vsync-message [ "$(grep -c WAITFORVSYNC $LOG)" -le 1 ]
  # The simulated engine module reports 4400 rpm at 10 Hz.
  can_check engine-speed-from-bus wait_for 30 "engine speed 4400 in the live store (console: live 0 0)" live_engine_speed
  cat /out/live.txt
  # The board links once the display has checked its firmware version over the line.
  check ioboard-over-uart wait_for 60 "the I/O board link running (console: ioboard)" ioboard_running
  cat /out/ioboard.txt
  # The panel for the host to compare with the simulated one, with the same data shown: the
  # home page's slower cells, the gear (2 Hz) and the fuel level (every 2.5 s), have come too
  # by now, unless a frame they depend on was lost on the way (QEMU's SJA1000 drops some when
  # the emulated CPU is slow to empty it). Not a check: the comparison allows for a few cells.
  if [ "$CAN" != none ]; then
    wait_for 1 "the gear and the fuel level in the live store (console: live 36 0, live 12 0)" \
      live_valid 36 12 || { $T console /dev/ttyS3 "live 36 0"; $T console /dev/ttyS3 "live 12 0"; }
  fi
  rm -f /out/panel.rgb565
  wait_for 60 "the panel to stop changing" settled || echo "vm: the panel kept changing; the last picture is compared"
  rm -f /out/panel-next.rgb565
  if [ "$EEPROM" = none ]; then
    skip eeprom-read-through-i2c-stub "this kernel has no i2c-stub"
    grep -i 'i2c\|eeprom' $LOG | head -n 3
  else
    check eeprom-read-through-i2c-stub sh -c "ls -l /proc/$DISPLAY_PID/fd | grep -q i2c-0 && ! grep -q _i2c_eeprom_read_byte $LOG"
  fi
  # Once the panel has been taken: the touches change the page.
  if [ "$PRODUCT" = 256 ]; then
    check touch-works-the-key-bar check_touch_pages
    if [ "$CAN" = none ]; then
      skip touch-acknowledges-the-alarm "$CAN_ABSENT"
    else
      check touch-acknowledges-the-alarm check_touch_acknowledges
    fi
  fi
  if [ "$CAN" = none ]; then
    skip can-recovers-after-controller-stop "$CAN_ABSENT"
    skip console-after-flood "$CAN_ABSENT"
  else
    check_bus_down_recovers
    check_flood
  fi
  # The chip going away under the display: the writer reports, the display goes on.
  if [ "$EEPROM" = none ]; then
    skip console-after-i2c-stub-removed "this kernel has no i2c-stub"
  else
    rmmod i2c-stub 2>/dev/null || echo "i2c-stub: in use, not removed"
    check console-after-i2c-stub-removed sh -c "$T console /dev/ttyS3 version | grep -q ."
  fi
  wd=/sysfs/class/watchdog/watchdog0
  echo "watchdog: $(cat $wd/identity), state $(cat $wd/state), timeout $(cat $wd/timeout) s"
  watchdog_figures
  # The display asked for its 3 s and has kicked all along, or softdog had reset us.
  check watchdog-armed-and-kicked sh -c "grep -q active $wd/state && grep -q '^timeout 3 ' /tmp/watchdog.log"
  check_teardown
  check display-exits-on-sigterm sh -c "[ $EXIT_CODE = 0 ] && grep -q Shutdown $LOG"
  dmesg > /out/dmesg.txt
  # Closed with the magic character: softdog stopped its timer and said nothing of the close.
  check watchdog-magic-close sh -c "! grep -q 'Unexpected close' /out/dmesg.txt && grep -qx inactive $wd/state"
  check_sim_on_vcan
  if [ "$CAN" = none ]; then
    skip sim-on-sja1000-engine-speed "$CAN_ABSENT"
  else
    check_sim_on_sja1000
  fi
  cp $LOG /out/display-main.log
  # The checks above are done; the last one ends the boot with softdog's reset.
  sync
  echo "VMDONE"
  check_softdog_reset
}

# The display stopped in its main loop under its own 3 s timeout: softdog must reset the VM
# (run-vm times it from VMSTOP to the reset).
board_timeout() { grep -q 'board 1' /tmp/watchdog.log && [ "$(cat /sysfs/class/watchdog/watchdog0/timeout)" = 3 ]; }

check_softdog_reset() {
  start_display 1
  wait_presenting 60 || { fail softdog-reset "the display did not start again"; finish; }
  # From here the board's timeout: the display's own 3 s reach the driver at its next kick.
  touch /tmp/watchdog-board
  wait_for 10 "the display's own timeout in the driver" board_timeout ||
    { fail softdog-reset "the display's timeout did not reach the driver"; finish; }
  echo "VMSTOP $(uptime_s)"
  kill -STOP $DISPLAY_PID
  sleep $(lim 60)
  fail softdog-reset "no reset $(lim 60) s after SIGSTOP"
  finish
}

case "$1" in
  probe) echo VMPROBE; poweroff -f ;;
  *) measure_speed; main ;;
esac
