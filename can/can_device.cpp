#include "can/can_device.h"

#include "can/simbus.h"

const CanDevice* can_device_for(int port) {
    char path[256];
    if (simbus_path(port, path, sizeof path) && simbus_present(path)) return can_device_simbus();
    return can_device_socketcan();
}
