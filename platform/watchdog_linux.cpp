// The real watchdog: a character device answering the kernel's watchdog requests.
#include <linux/watchdog.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/watchdog_device.h"

namespace {

bool set_timeout(WatchdogDevice* dev, int seconds) {
    int value = seconds;
    return ioctl(dev->fd, WDIOC_SETTIMEOUT, &value) == 0;
}

bool set_enabled(WatchdogDevice* dev, bool on) {
    int options = on ? WDIOS_ENABLECARD : WDIOS_DISABLECARD;
    return ioctl(dev->fd, WDIOC_SETOPTIONS, &options) == 0;
}

bool keepalive(WatchdogDevice* dev) {
    int dummy = 0;
    return ioctl(dev->fd, WDIOC_KEEPALIVE, &dummy) == 0;
}

void release(WatchdogDevice* dev, bool magic) {
    if (!magic) return;
    // The driver stops its timer only when "V" is the last byte written before the close.
    const ssize_t n = write(dev->fd, "V", 1);
    (void)n;
}

constexpr WatchdogOps kLinuxOps = {set_timeout, set_enabled, keepalive, release};

}  // namespace

bool watchdog_linux_attach(WatchdogDevice* dev) {
    dev->ops = &kLinuxOps;
    return true;
}
