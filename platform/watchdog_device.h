// What the watchdog module needs of a watchdog: the real character device or the simulated
// record file (platform/watchdog_file.h), chosen once at open from what the path is.
#pragma once

#include <cstdint>

struct WatchdogDevice {
    int fd = -1;
    bool simulated = false;
};

bool watchdog_device_open(WatchdogDevice* dev, const char* path);
bool watchdog_device_set_timeout(WatchdogDevice* dev, int seconds);
bool watchdog_device_set_enabled(WatchdogDevice* dev, bool on);
bool watchdog_device_keepalive(WatchdogDevice* dev);
// Writes the magic character first when magic is set.
void watchdog_device_close(WatchdogDevice* dev, bool magic);
