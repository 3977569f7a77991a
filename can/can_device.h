// What a CAN port needs of an interface: configure it and open a socket on it, stop it, report
// its controller state. Three seams: the kernel's SocketCAN interfaces configured through
// libsocketcan; the simulated bus under a device root; and, under a device root whose file
// run/canN.interface names one, a SocketCAN interface of the machine the root lives on (a USB
// adapter, a vcan), which the display uses as it finds it. The choice is made once per open,
// from what the root holds for the port.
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

// Under a device root: the file that puts a port on a host's interface, and holds its name.
constexpr const char* CAN_HOST_INTERFACE_FORMAT = "/run/can%d.interface";

const CanDevice* can_device_socketcan();
const CanDevice* can_device_simbus();
const CanDevice* can_device_host();
// SocketCAN without a device root; under one, the host's interface its file names, else the
// simulated bus.
const CanDevice* can_device_for(int port);
