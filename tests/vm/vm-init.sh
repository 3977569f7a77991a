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
for m in netfs fscache 9pnet virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev \
         virtio_pci 9pnet_virtio 9p; do
  insmod /lib/modules/$m.ko || echo "vm: module $m did not load"
done
mount -t 9p -o trans=virtio,version=9p2000.L out /out || echo "VMCHECK share FAIL no 9p share"
scenario=$(sed -n 's/.*vmcheck=\([a-z]*\).*/\1/p' /proc/cmdline)
exec /bin/sh /usr/lib/helmvm/checks.sh "$scenario" 2>&1
