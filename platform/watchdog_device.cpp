/*
 * Drives a watchdog through ioctls, or imitates one in a regular file. Opening looks at the file
 * type once and stores the answer in simulated, which the other operations branch on. For a
 * regular file they only record what was asked; nothing here measures the timeout or resets
 * anything.
 */
#include "platform/watchdog_device.h"

#include <fcntl.h>
#include <linux/watchdog.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "os/clock.h"
#include "platform/watchdog_file.h"

namespace {

// The simulated watchdog keeps its whole record in the file; every operation rewrites it.
bool load(int fd, WatchdogFileRecord* r) {
    // Contents count only when they have the full size and the right magic; an empty, short or
    // foreign file starts from a fresh record.
    if (pread(fd, r, sizeof *r, 0) == static_cast<ssize_t>(sizeof *r) &&
        std::memcmp(r->magic, WATCHDOG_FILE_MAGIC, sizeof r->magic) == 0) {
        return true;
    }
    *r = WatchdogFileRecord{};
    std::memcpy(r->magic, WATCHDOG_FILE_MAGIC, sizeof r->magic);
    return true;
}

// Reads the record, lets change edit it in memory and writes it back whole. Both transfers name
// offset 0, so the descriptor's file position does not matter.
template <typename Change>
bool update(WatchdogDevice* dev, Change change) {
    WatchdogFileRecord r;
    load(dev->fd, &r);
    change(r);
    return pwrite(dev->fd, &r, sizeof r, 0) == static_cast<ssize_t>(sizeof r);
}

}  // namespace

bool watchdog_device_open(WatchdogDevice* dev, const char* path) {
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    dev->fd = fd;
    // A real watchdog is a character device, so it fails this test; so does a descriptor that
    // fstat cannot examine.
    dev->simulated = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (dev->simulated) {
        update(dev, [](WatchdogFileRecord& r) {
            r.opened = 1;
            ++r.open_count;
        });
    }
    return true;
}

bool watchdog_device_set_timeout(WatchdogDevice* dev, int seconds) {
    if (dev->simulated) {
        return update(dev,
                      [&](WatchdogFileRecord& r) { r.timeout_s = static_cast<uint32_t>(seconds); });
    }
    // The driver may write the timeout it really set back through the pointer; only this copy
    // receives it.
    int value = seconds;
    return ioctl(dev->fd, WDIOC_SETTIMEOUT, &value) == 0;
}

bool watchdog_device_set_enabled(WatchdogDevice* dev, bool on) {
    if (dev->simulated) return update(dev, [&](WatchdogFileRecord& r) { r.enabled = on ? 1 : 0; });
    int options = on ? WDIOS_ENABLECARD : WDIOS_DISABLECARD;
    return ioctl(dev->fd, WDIOC_SETOPTIONS, &options) == 0;
}

bool watchdog_device_keepalive(WatchdogDevice* dev) {
    if (dev->simulated) {
        const uint32_t now = clock_ms();
        return update(dev, [&](WatchdogFileRecord& r) {
            ++r.kicks;
            r.last_kick_ms = now;
        });
    }
    int dummy = 0;
    return ioctl(dev->fd, WDIOC_KEEPALIVE, &dummy) == 0;
}

void watchdog_device_close(WatchdogDevice* dev, bool magic) {
    if (dev->fd < 0) return;
    if (dev->simulated) {
        update(dev, [&](WatchdogFileRecord& r) {
            r.opened = 0;
            // The condition picks the counter to increment: a magic close adds 1 to magic_closes,
            // a plain one to plain_closes.
            ++(magic ? r.magic_closes : r.plain_closes);
        });
    } else if (magic) {
        // The driver stops its timer only when "V" is the last byte written before the close.
        const ssize_t n = write(dev->fd, "V", 1);
        (void)n;
    }
    close(dev->fd);
    // Marks the device closed, so a second close returns at the top and is_open in the watchdog
    // module gives false.
    dev->fd = -1;
    dev->simulated = false;
}
