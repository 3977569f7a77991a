#include "can/can_device.h"

#include <unistd.h>

#include <cstdio>

#include "can/simbus.h"
#include "os/root.h"

const CanDevice* can_device_for(int port) {
    // Under a device root the ports are the simulated bus, whether or not it runs: a missing
    // bus is reported as a port that cannot be opened, never replaced by this machine's CAN.
    // Only a root that names an interface for the port puts it there.
    if (!root_active()) return can_device_socketcan();
    char rel[48], path[512];
    std::snprintf(rel, sizeof rel, CAN_HOST_INTERFACE_FORMAT, port);
    if (root_path(rel, path, sizeof path) && access(path, F_OK) == 0) return can_device_host();
    return can_device_simbus();
}
