// What the watchdog module needs of a watchdog: set its timeout, enable or disable it, kick it,
// close it. The kind is chosen once at open from what the path is: a character device gets the
// real watchdog requests, a regular file is the simulated record of platform/watchdog_file.h.
// Nothing above this seam knows which one it drives.
#pragma once

struct WatchdogDevice;

// The operations of one kind of watchdog. Results are true on success; a closed record fails
// every one.
struct WatchdogOps {
    bool (*set_timeout)(WatchdogDevice* dev, int seconds);
    bool (*set_enabled)(WatchdogDevice* dev, bool on);
    bool (*keepalive)(WatchdogDevice* dev);
    // Before the descriptor is closed by watchdog_device_close; stops the timer when magic is set.
    void (*release)(WatchdogDevice* dev, bool magic);
};

struct WatchdogDevice {
    int fd = -1;
    const WatchdogOps* ops = nullptr;
};

bool watchdog_device_open(WatchdogDevice* dev, const char* path);
bool watchdog_device_set_timeout(WatchdogDevice* dev, int seconds);
bool watchdog_device_set_enabled(WatchdogDevice* dev, bool on);
bool watchdog_device_keepalive(WatchdogDevice* dev);
// Writes the magic character first when magic is set. Safe on a closed record.
void watchdog_device_close(WatchdogDevice* dev, bool magic);

// The two kinds, chosen by watchdog_device_open. Each takes an open descriptor and fills in ops.
bool watchdog_linux_attach(WatchdogDevice* dev);
bool watchdog_file_attach(WatchdogDevice* dev);
