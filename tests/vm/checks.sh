#!/bin/sh
# The checks of the kernel test VM; $1 is the scenario from the kernel command line:
#   main     every device check, then power-off
#   softdog  the display is stopped with SIGSTOP; softdog must reset the VM
# Settings of the run come from /etc/helmvm.conf (panel size, product, and EEPROM=none or
# CAN=none where the kernel or the machine has no such device: their checks are skipped).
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
finish() { sync; umount /out 2>/dev/null; echo "VMDONE"; poweroff -f; }

# Waits up to $2 seconds for the pattern $1 in the display's log.
wait_log() {
  i=0
  while [ $i -lt $(($2 * 10)) ]; do
    grep -q "$1" $LOG 2>/dev/null && return 0
    usleep 100000; i=$((i + 1))
  done
  return 1
}

# Starts the display in the background with its output in $LOG; $1 = 1 to pose as a board
# kernel the version gate accepts.
start_display() {
  : > $LOG
  if [ "$1" = 1 ]; then
    VM_UNAME_RELEASE=$PASSING_RELEASE LD_PRELOAD=/usr/lib/libvm_uname.so \
      /usr/bin/helmdisplay >> $LOG 2>&1 &
  else
    /usr/bin/helmdisplay >> $LOG 2>&1 &
  fi
  DISPLAY_PID=$!
}

stop_display() {
  kill -TERM $DISPLAY_PID 2>/dev/null
  i=0
  while kill -0 $DISPLAY_PID 2>/dev/null && [ $i -lt 100 ]; do usleep 100000; i=$((i + 1)); done
  if kill -0 $DISPLAY_PID 2>/dev/null; then kill -KILL $DISPLAY_PID; wait $DISPLAY_PID; return 1; fi
  wait $DISPLAY_PID
  EXIT_CODE=$?
  return 0
}

# The modules of one group of devices, in the order and with the arguments the host wrote.
load_group() {
  while read -r m args; do
    insmod $M/$m.ko $args || echo "vm: module $m did not load"
  done < $M/$1.list
}

load_drivers() {
  for g in watchdog panel eeprom can; do load_group $g; done
  # The board's serial port names: the I/O board on port 2, the serial console on port 3.
  ln -sf /dev/ttyS1 /dev/ttySP2
  ln -sf /dev/ttyS2 /dev/ttySP3
  [ -c /dev/fb0 ] && [ -c /dev/watchdog ] && { [ "$EEPROM" = none ] || [ -c /dev/i2c-0 ]; } &&
    { [ "$CAN" = none ] || { [ -e /sysfs/class/net/can0 ] && [ -e /sysfs/class/net/can1 ]; }; }
}

# The pixel at (x, y) of a raw RGB565 panel dump, as 4 hex digits.
pixel() { hexdump -s $((($3 * PANEL_W + $2) * 2)) -n 2 -e '1/2 "%04X"' "$1"; }

check_gate_fails() {
  start_display 0
  wait_log "RootFS Version" 20 || return 1
  sleep 2
  $T fbdump /out/gate.rgb565 > /dev/null
  p=$(pixel /out/gate.rgb565 $((PANEL_W / 2)) $((PANEL_H / 2)))
  stop_display
  echo "gate: real release $(uname -r), panel centre $p"
  case $p in F800|FFFF) return 0 ;; esac
  return 1
}

# "frames N at M ms" from the display's console.
frames() { $T console /dev/ttyS3 frames | sed -n 's/^frames \([0-9]*\) at.*/\1/p'; }

check_start() {
  t0=$(uptime_s)
  start_display 1
  i=0
  while [ $i -lt 100 ]; do
    n=$(frames)
    [ -n "$n" ] && [ "$n" -gt 0 ] && break
    i=$((i + 1))
  done
  t1=$(uptime_s)
  echo "FIGURE first-frame $(awk -v a=$t0 -v b=$t1 'BEGIN { printf "%.2f s after start, %.1f s after boot", b - a, b }')"
  wait_log "OS Memory" 20 || return 1
  grep -q "Kernel Version: ${PASSING_RELEASE##*-}" $LOG
}

# The display's controller stopped under it (QEMU's SJA1000 cannot be driven into bus off): the
# stack stops sending, its next send (the heartbeat at the latest) fails, and it reopens the
# port through libsocketcan and claims its address again.
check_bus_down_recovers() {
  $T candump can0 100 > /out/can0-after-down.txt &
  dump=$!
  sleep 1
  ip link set can1 down
  t=$(uptime_s)
  while [ "$(cat /sysfs/class/net/can1/operstate)" != up ] && \
        awk -v a=$t -v b=$(uptime_s) 'BEGIN { exit !(b - a < 90) }'; do
    sleep 1
  done
  echo "FIGURE can1-back-up $(awk -v a=$t -v b=$(uptime_s) 'BEGIN { printf "%.1f s after it was stopped", b - a }')"
  sleep 2
  kill $dump
  check can-recovers-after-controller-stop grep -q '^18EEFF80#' /out/can0-after-down.txt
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

# helmsim run on a real interface: a display under a device root with its NMEA 2000 port on
# vcan0 and the cruise boat's nodes beside it there; helmsim's tools on the root reach the
# interface, and the kernel's own sockets see what they send.
check_sim_on_vcan() {
  if ! ip link add name vcan0 type vcan || ! ip link set vcan0 up; then
    fail sim-on-vcan "vcan0 cannot be made"
    return
  fi
  # helmsim run's serial console is a pty.
  mkdir -p /dev/pts && { mountpoint -q /dev/pts || mount -t devpts devpts /dev/pts; }
  r=/tmp/vcanroot
  helmsim root $r --product $PRODUCT > /dev/null
  helmsim run $r --can vcan0 --boat cruise --no-ioboard --seconds 120 > /out/vcan-run.log 2>&1 &
  vrun=$!
  i=0
  until helmsim console $r version > /dev/null 2>&1 || [ $i -ge 60 ]; do sleep 1; i=$((i + 1)); done
  i=0
  until helmsim console $r live engine_speed | grep -q 'valid 1 value 4400' || [ $i -ge 30 ]; do
    sleep 1; i=$((i + 1))
  done
  helmsim console $r live engine_speed > /out/vcan-live.txt
  check sim-on-vcan-engine-speed grep -q 'engine_speed valid 1 value 4400 rpm' /out/vcan-live.txt
  helmsim nodes $r --seconds 5 > /out/vcan-nodes.txt 2>&1
  check sim-on-vcan-nodes sh -c "grep -q '^0x80 NAME' /out/vcan-nodes.txt && grep -q 'KIVO' /out/vcan-nodes.txt && grep -q '^0x20 NAME' /out/vcan-nodes.txt"
  $T candump vcan0 4 > /out/vcan-dump.txt &
  vdump=$!
  sleep 1
  helmsim cansend $r 1CFF0101#C0FFEE
  wait $vdump
  check sim-on-vcan-cansend grep -q '^1CFF0101#C0FFEE' /out/vcan-dump.txt
  helmsim candump $r --decode --pgn 127488 --count 1 --seconds 20 > /out/vcan-decode.txt
  check sim-on-vcan-decode grep -q 'engine_speed:0 4400 rpm' /out/vcan-decode.txt
  kill -TERM $vrun; wait $vrun
  cat /out/vcan-run.log /out/vcan-live.txt /out/vcan-nodes.txt /out/vcan-decode.txt
}

# The same on a real controller: a display under a device root on can1, the cruise boat of
# helmsim peers still on can0. The display leaves a host's interface as it finds it, so can1
# is brought up first, as its owner would.
check_sim_on_sja1000() {
  $T canup can1 250000
  r=/tmp/sjaroot
  helmsim root $r --product $PRODUCT > /dev/null
  helmsim run $r --can can1 --no-ioboard --seconds 120 > /out/sja-run.log 2>&1 &
  srun=$!
  i=0
  until helmsim console $r live engine_speed | grep -q 'valid 1 value 4400' || [ $i -ge 60 ]; do
    sleep 1; i=$((i + 1))
  done
  helmsim console $r live engine_speed > /out/sja-live.txt
  check sim-on-sja1000-engine-speed grep -q 'engine_speed valid 1 value 4400 rpm' /out/sja-live.txt
  kill -TERM $srun; wait $srun
  cat /out/sja-run.log /out/sja-live.txt
}

main() {
  check drivers load_drivers
  check panel-three-high $T fbsetup $PANEL_W $PANEL_H 3
  check gate-fails-on-real-release check_gate_fails
  check uart-for-board [ -c /dev/ttyS4 ]
  if [ "$CAN" = none ]; then
    /usr/bin/helmsim peers --serial /dev/ttyS4 --boat cruise \
      --firmware /app/bin/ioboard${PRODUCT}.bin > /out/peers.log 2>&1 &
  else
    $T canup can0 250000
    /usr/bin/helmsim peers --can can0 --serial /dev/ttyS4 --boat cruise \
      --firmware /app/bin/ioboard${PRODUCT}.bin > /out/peers.log 2>&1 &
    # Everything the display sends from its start: address claim, product information.
    $T candump can0 12 > /out/can0.txt &
    dump=$!
  fi
  PEERS_PID=$!
  check banner-and-gate check_start
  sleep 4
  $T fbdump /out/panel.rgb565
  ls -l /proc/$DISPLAY_PID/fd
  if [ "$CAN" != none ]; then
    for i in can0 can1; do
      echo "$i: state $(cat /sysfs/class/net/$i/operstate) tx $(cat /sysfs/class/net/$i/statistics/tx_packets) rx $(cat /sysfs/class/net/$i/statistics/rx_packets)"
    done
    wait $dump
  fi
  # The display claims 128 (0x80) on a display of engine position 0.
  can_check address-claim grep -q '^18EEFF80#' /out/can0.txt
  can_check product-information grep -q '^19F01480#' /out/can0.txt
  f0=$(frames); a=$(uptime_s); sleep 3; f1=$(frames); b=$(uptime_s)
  echo "FIGURE frames-per-second $(awk -v f0=$f0 -v f1=$f1 -v a=$a -v b=$b 'BEGIN { printf "%.1f", (f1 - f0) / (b - a) }')"
  check one-vsync-message [ "$(grep -c WAITFORVSYNC $LOG)" -le 1 ]
  # The simulated engine module reports 4400 rpm at 10 Hz.
  $T console /dev/ttyS3 "live 0 0" > /out/live.txt
  cat /out/live.txt
  can_check engine-speed-from-bus grep -q 'valid 1 value 4400' /out/live.txt
  # The board links once the display has checked its firmware version over the line.
  for i in 1 2 3 4 5 6 7 8 9 10; do
    $T console /dev/ttyS3 ioboard > /out/ioboard.txt
    grep -q 'running 1' /out/ioboard.txt && break
    sleep 2
  done
  cat /out/ioboard.txt
  check ioboard-over-uart grep -q 'running 1' /out/ioboard.txt
  if [ "$EEPROM" = none ]; then
    skip eeprom-read-through-i2c-stub "this kernel has no i2c-stub"
    grep -i 'i2c\|eeprom' $LOG | head -n 3
  else
    check eeprom-read-through-i2c-stub sh -c "ls -l /proc/$DISPLAY_PID/fd | grep -q i2c-0 && ! grep -q _i2c_eeprom_read_byte $LOG"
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
  # The display has run for longer than the timeout by now: it kicks, or softdog had reset us.
  check watchdog-armed-and-kicked grep -q active $wd/state
  stop_display
  check display-exits-on-sigterm [ "$EXIT_CODE" = 0 ]
  dmesg > /out/dmesg.txt
  check watchdog-magic-close sh -c '! grep -q "Unexpected close" /out/dmesg.txt'
  check_sim_on_vcan
  if [ "$CAN" = none ]; then
    skip sim-on-sja1000-engine-speed "$CAN_ABSENT"
  else
    check_sim_on_sja1000
  fi
  cp $LOG /out/display-main.log
  finish
}

softdog() {
  load_drivers > /dev/null 2>&1
  $T fbsetup $PANEL_W $PANEL_H 3 > /dev/null
  start_display 1
  wait_log "OS Memory" 20
  sleep 3
  echo "VMSTOP $(uptime_s)"
  kill -STOP $DISPLAY_PID
  sleep 60
  fail softdog-reset "no reset 60 s after SIGSTOP"
  finish
}

case "$1" in
  probe) echo VMPROBE; poweroff -f ;;
  softdog) softdog ;;
  *) main ;;
esac
