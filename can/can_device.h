// What a CAN port needs of an interface: configure it and open a socket on it, stop it, report
// its controller state. Two seams: the kernel's SocketCAN interfaces configured through
// libsocketcan, and the simulated bus under a device root. The choice is made once per open,
// from what the bus path of the port is.
#pragma once

#include <cstdint>

#include "can/can_io.h"
#include "can/canport.h"

struct CanPortConfig {
    uint32_t bitrate;
    uint32_t restart_ms;
    bool use_bit_timing;
    CanBitTiming bit_timing;
};

struct CanDevice {
    // Stops the interface, applies the configuration, starts it and opens a non-blocking socket
    // with its receive buffer. The socket, or -1 after printing the failed step.
    int (*open)(int port, const CanPortConfig& config);
    // After the socket is closed.
    void (*stop)(int port);
    int (*state)(int port);
    // False while the controller cannot take a frame (bus off).
    bool (*may_send)(int port);
    // Control lines arriving on the socket; null where none come.
    CanControlHandler on_control;
    void* (*control_context)(int port);
};

const CanDevice* can_device_socketcan();
const CanDevice* can_device_simbus();
// The simulated bus when the port's bus socket exists under the device root, else SocketCAN.
const CanDevice* can_device_for(int port);
