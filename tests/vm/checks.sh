#!/bin/sh
# The checks of the kernel test VM; $1 is the scenario from the kernel command line:
#   main     every device check, then power-off
#   softdog  the display is stopped with SIGSTOP; softdog must reset the VM
# Settings of the run come from /etc/helmvm.conf (panel size, product).
. /etc/helmvm.conf
M=/lib/modules
T=/usr/bin/vm_tools
LOG=/out/display.log
pass() { echo "VMCHECK $1 PASS $2"; }
fail() { echo "VMCHECK $1 FAIL $2"; }
check() { name=$1; shift; if "$@"; then pass "$name"; else fail "$name"; fi; }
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

load_drivers() {
  insmod $M/watchdog.ko; insmod $M/softdog.ko
  insmod $M/vfb.ko vfb_enable=1 videomemorysize=$((PANEL_W * PANEL_H * 2 * 3)) \
    mode_option=${PANEL_W}x${PANEL_H}-16
  insmod $M/i2c-dev.ko; insmod $M/i2c-stub.ko chip_addr=0x50,0x51
  for m in can can-raw can-dev sja1000 kvaser_pci; do insmod $M/$m.ko; done
  # The board's serial port names: the I/O board on port 2, the serial console on port 3.
  ln -sf /dev/ttyS1 /dev/ttySP2
  ln -sf /dev/ttyS2 /dev/ttySP3
  [ -c /dev/fb0 ] && [ -c /dev/watchdog ] && [ -c /dev/i2c-0 ] &&
    [ -e /sysfs/class/net/can0 ] && [ -e /sysfs/class/net/can1 ]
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

main() {
  check drivers load_drivers
  $T fbsetup 3
  check gate-fails-on-real-release check_gate_fails
  $T canup can0 250000
  # Everything the display sends from its start: address claim, product information.
  $T candump can0 12 > /out/can0.txt &
  dump=$!
  check banner-and-gate check_start
  sleep 4
  $T fbdump /out/panel.rgb565
  ls -l /proc/$DISPLAY_PID/fd
  for i in can0 can1; do
    echo "$i: state $(cat /sysfs/class/net/$i/operstate) tx $(cat /sysfs/class/net/$i/statistics/tx_packets) rx $(cat /sysfs/class/net/$i/statistics/rx_packets)"
  done
  wait $dump
  check address-claim grep -q '^18EEFF' /out/can0.txt
  check product-information grep -q '^19F014' /out/can0.txt
  f0=$(frames); a=$(uptime_s); sleep 3; f1=$(frames); b=$(uptime_s)
  echo "FIGURE frames-per-second $(awk -v f0=$f0 -v f1=$f1 -v a=$a -v b=$b 'BEGIN { printf "%.1f", (f1 - f0) / (b - a) }')"
  check one-vsync-message [ "$(grep -c WAITFORVSYNC $LOG)" -le 1 ]
  $T cansend can0 09F20020#00C044FFFF7FFFFF
  $T console /dev/ttyS3 "live 0 0" > /out/live.txt
  cat /out/live.txt
  check engine-speed-in-store grep -q 'valid 1 value 4400' /out/live.txt
  i2cdump -y 0 0x50 b > /out/eeprom-before.txt 2>&1
  wd=/sysfs/class/watchdog/watchdog0
  echo "watchdog: $(cat $wd/identity), state $(cat $wd/state), timeout $(cat $wd/timeout) s"
  # The display has run for longer than the timeout by now: it kicks, or softdog had reset us.
  check watchdog-armed-and-kicked grep -q active $wd/state
  stop_display
  check display-exits-on-sigterm [ "$EXIT_CODE" = 0 ]
  dmesg > /out/dmesg.txt
  check watchdog-magic-close sh -c '! grep -q "Unexpected close" /out/dmesg.txt'
  cp $LOG /out/display-main.log
  finish
}

softdog() {
  load_drivers > /dev/null 2>&1
  $T fbsetup 3 > /dev/null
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
  softdog) softdog ;;
  *) main ;;
esac
