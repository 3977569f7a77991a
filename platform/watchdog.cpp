/*
 * Holds the process's one watchdog device and decides when it may be used. Opening sets the
 * timeout, enables the timer and kicks at once. Kicking, enabling and closing do nothing while no
 * device is open.
 */
#include "platform/watchdog.h"

#include <cstdlib>

#include "os/root.h"
#include "platform/watchdog_device.h"

namespace {

struct Watchdog {
    WatchdogDevice device;
    bool enabled = false;
};

Watchdog g_watchdog;

bool is_open() {
    return g_watchdog.device.fd >= 0;
}

}  // namespace

void watchdog_open() {
    if (std::getenv("WATCHDOG_OFF") != nullptr) return;
    // Closing first keeps the old descriptor from being lost when the device is opened again.
    if (is_open()) watchdog_close();
    char path[4096];
    if (!root_path("/dev/watchdog", path, sizeof path)) return;
    if (!watchdog_device_open(&g_watchdog.device, path)) return;
    watchdog_device_set_timeout(&g_watchdog.device, WATCHDOG_TIMEOUT_S);
    watchdog_device_set_enabled(&g_watchdog.device, true);
    g_watchdog.enabled = true;
    watchdog_kick();
}

void watchdog_kick() {
    // Kicks are withheld while the watchdog is switched off.
    if (is_open() && g_watchdog.enabled) watchdog_device_keepalive(&g_watchdog.device);
}

void watchdog_enable(bool on) {
    if (!is_open()) return;
    watchdog_device_set_enabled(&g_watchdog.device, on);
    g_watchdog.enabled = on;
}

bool watchdog_is_enabled() {
    return g_watchdog.enabled;
}

void watchdog_close() {
    if (!is_open()) return;
    watchdog_device_close(&g_watchdog.device, true);
    g_watchdog.enabled = false;
}
