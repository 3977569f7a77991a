/*
 * Opens a watchdog path, binds the record to the operations for its kind and forwards later calls
 * through that table, failing them with EBADF while no device is open.
 */
#include "platform/watchdog_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool watchdog_device_open(WatchdogDevice* dev, const char* path) {
    *dev = WatchdogDevice{};
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The descriptor is stored before the attach, which may already read and write through it.
    dev->fd = fd;
    // A descriptor that cannot be examined is taken for the real device, which refuses what it
    // does not understand.
    const bool file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    return file ? watchdog_file_attach(dev) : watchdog_linux_attach(dev);
}

bool watchdog_device_set_timeout(WatchdogDevice* dev, int seconds) {
    if (dev->ops == nullptr) {
        errno = EBADF;
        return false;
    }
    return dev->ops->set_timeout(dev, seconds);
}

bool watchdog_device_set_enabled(WatchdogDevice* dev, bool on) {
    if (dev->ops == nullptr) {
        errno = EBADF;
        return false;
    }
    return dev->ops->set_enabled(dev, on);
}

bool watchdog_device_keepalive(WatchdogDevice* dev) {
    if (dev->ops == nullptr) {
        errno = EBADF;
        return false;
    }
    return dev->ops->keepalive(dev);
}

void watchdog_device_close(WatchdogDevice* dev, bool magic) {
    if (dev->fd < 0) return;
    // The release comes before the close because it may still write through the descriptor; the
    // record is then reset, so a second close stops at the fd test.
    if (dev->ops != nullptr) dev->ops->release(dev, magic);
    close(dev->fd);
    *dev = WatchdogDevice{};
}
