#include "can/can_device.h"

#include "can/simbus.h"
#include "os/root.h"

const CanDevice* can_device_for(int) {
    // Under a device root the ports are the simulated bus, whether or not it runs: a missing
    // bus is reported as a port that cannot be opened, never replaced by this machine's CAN.
    if (root_active()) return can_device_simbus();
    return can_device_socketcan();
}
