// The simulated watchdog: a regular file holding the record of platform/watchdog_file.h, which
// every operation reads, changes and writes back whole at offset 0.
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "os/clock.h"
#include "platform/watchdog_device.h"
#include "platform/watchdog_file.h"

namespace {

// A file that does not hold a record yet (new, short or someone else's) starts from an empty one.
void load(int fd, WatchdogFileRecord* r) {
    if (pread(fd, r, sizeof *r, 0) == static_cast<ssize_t>(sizeof *r) &&
        std::memcmp(r->magic, WATCHDOG_FILE_MAGIC, sizeof r->magic) == 0) {
        return;
    }
    *r = WatchdogFileRecord{};
    std::memcpy(r->magic, WATCHDOG_FILE_MAGIC, sizeof r->magic);
}

template <typename Change>
bool update(WatchdogDevice* dev, Change change) {
    WatchdogFileRecord r;
    load(dev->fd, &r);
    change(r);
    return pwrite(dev->fd, &r, sizeof r, 0) == static_cast<ssize_t>(sizeof r);
}

bool set_timeout(WatchdogDevice* dev, int seconds) {
    return update(dev,
                  [&](WatchdogFileRecord& r) { r.timeout_s = static_cast<uint32_t>(seconds); });
}

bool set_enabled(WatchdogDevice* dev, bool on) {
    return update(dev, [&](WatchdogFileRecord& r) { r.enabled = on ? 1 : 0; });
}

bool keepalive(WatchdogDevice* dev) {
    const uint32_t now = clock_ms();
    return update(dev, [&](WatchdogFileRecord& r) {
        ++r.kicks;
        r.last_kick_ms = now;
    });
}

void release(WatchdogDevice* dev, bool magic) {
    update(dev, [&](WatchdogFileRecord& r) {
        r.opened = 0;
        ++(magic ? r.magic_closes : r.plain_closes);
    });
}

constexpr WatchdogOps kFileOps = {set_timeout, set_enabled, keepalive, release};

}  // namespace

bool watchdog_file_attach(WatchdogDevice* dev) {
    dev->ops = &kFileOps;
    update(dev, [](WatchdogFileRecord& r) {
        r.opened = 1;
        ++r.open_count;
    });
    return true;
}
