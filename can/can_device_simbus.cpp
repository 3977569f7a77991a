// The simulated bus of a device root: the port's socket connects to the bus's local socket.
// The configuration steps have no controller to reach; they are kept, so that the restart time
// governs the recovery from an injected bus off as it would on the board.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "can/can_device.h"
#include "can/simbus.h"

namespace {

constexpr int RECEIVE_BUFFER_BYTES = 32768;

struct SimPort {
    CanPortConfig config{};
    bool started = false;
    SimBusController controller;
};

SimPort g_ports[CAN_PORT_COUNT];

int simbus_open(int port, const CanPortConfig& config) {
    SimPort& p = g_ports[port];
    p.config = config;
    p.started = true;
    simbus_controller_reset(&p.controller, config.restart_ms);
    char path[256];
    if (!simbus_path(port, path, sizeof path)) {
        errno = ENAMETOOLONG;
        std::printf("Failed opening socket for can%d. %s\n", port, std::strerror(errno));
        return -1;
    }
    const int fd = simbus_connect(path, program_invocation_short_name);
    if (fd < 0) {
        std::printf("Failed opening socket for can%d. %s\n", port, std::strerror(errno));
        return -1;
    }
    const int rcvbuf = RECEIVE_BUFFER_BYTES;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf) != 0) {
        std::printf("Failed setting receive buffers for can%d. %s\n", port, std::strerror(errno));
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        std::printf("Failed setting O_NONBLOCK on can%d. %s\n", port, std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

void simbus_stop(int port) {
    g_ports[port].started = false;
}

int simbus_state(int port) {
    SimPort& p = g_ports[port];
    if (!p.started) return CAN_STATE_STOP;
    return simbus_controller_state(&p.controller);
}

bool simbus_may_send(int port) {
    return simbus_controller_may_send(&g_ports[port].controller);
}

void* simbus_context(int port) {
    return &g_ports[port].controller;
}

constexpr CanDevice kSimBus = {
    simbus_open,    simbus_stop, simbus_state, simbus_may_send, simbus_controller_on_line,
    simbus_context,
};

}  // namespace

const CanDevice* can_device_simbus() {
    return &kSimBus;
}
