#!/bin/sh
# /init of the kernel test VM: loads the kernel's own drivers for the board's devices, runs the
# display against them and prints one "VMCHECK name PASS|FAIL detail" line per check on the
# console. Files for the host (screenshots, logs) go to the 9p share mounted at /out.
export PATH=/bin:/sbin:/usr/bin
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t devtmpfs dev /dev
mkdir -p /sysfs /out /tmp
mount -t sysfs sys /sysfs
# /sys stays the initramfs folder: it holds the identity file and plain files at the GPIO and
# PWM paths, since this kernel has no simulated GPIO or PWM chip.
while read -r m args; do
  insmod /lib/modules/$m.ko $args || echo "vm: module $m did not load"
done < /lib/modules/share.list
mount -t 9p -o trans=virtio,version=9p2000.L out /out || echo "VMCHECK share FAIL no 9p share"
# What systemd-tmpfiles makes at boot from the installed tmpfiles.d files: their folders.
for f in /usr/lib/tmpfiles.d/*.conf; do
  while read -r type path mode rest; do
    [ "$type" = d ] && mkdir -p -m "$mode" "$path"
  done < "$f"
done
scenario=$(sed -n 's/.*vmcheck=\([a-z]*\).*/\1/p' /proc/cmdline)
exec /bin/sh /usr/lib/helmvm/checks.sh "$scenario" 2>&1
