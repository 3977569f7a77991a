// The board's SocketCAN interfaces, configured through libsocketcan.
#include <fcntl.h>
#include <libsocketcan.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "can/can_device.h"

namespace {

constexpr int RECEIVE_BUFFER_BYTES = 32768;
constexpr int TRANSMIT_QUEUE_LENGTH = 128;

void name_of(int port, char* out, size_t size) {
    std::snprintf(out, size, "can%d", port);
}

// The format must take the port as %d and then the error text as %s. The message is printed before
// the close because close can change errno. Pass -1 as fd while no socket exists yet.
int fail(int fd, const char* format, int port) {
    std::printf(format, port, std::strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
}

int socketcan_open(int port, const CanPortConfig& config) {
    char name[IFNAMSIZ];
    name_of(port, name, sizeof name);
    // The kernel refuses a new bit timing while the interface is up, so it goes down first. The
    // result is not checked: an interface that stayed up makes the next step fail, and that is
    // reported.
    can_do_stop(name);
    if (config.use_bit_timing) {
        struct can_bittiming bt {};
        bt.bitrate = config.bit_timing.bitrate;
        bt.sample_point = config.bit_timing.sample_point;
        bt.tq = config.bit_timing.tq;
        bt.prop_seg = config.bit_timing.prop_seg;
        bt.phase_seg1 = config.bit_timing.phase_seg1;
        bt.phase_seg2 = config.bit_timing.phase_seg2;
        bt.sjw = config.bit_timing.sjw;
        bt.brp = config.bit_timing.brp;
        if (can_set_bittiming(name, &bt) != 0)
            return fail(-1, "Failed to set bit timing for can%d. %s\n", port);
    } else if (can_set_bitrate(name, config.bitrate) != 0) {
        return fail(-1, "Failed to set bitrate for can%d. %s\n", port);
    }
    // Printed here because fail passes its format a single number and this message needs two.
    if (can_set_restart_ms(name, config.restart_ms) != 0) {
        std::printf("Failed to set auto restart time of %dms for can%d. %s\n",
                    static_cast<int>(config.restart_ms), port, std::strerror(errno));
        return -1;
    }
    can_do_start(name);
    const int fd = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    if (fd < 0) return fail(-1, "Failed opening socket for can%d. %s\n", port);
    const int rcvbuf = RECEIVE_BUFFER_BYTES;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf) != 0)
        return fail(fd, "Failed setting receive buffers for can%d. %s\n", port);
    struct ifreq ifr {};
    // One ifreq serves both requests. Queue length and index share a union in it, so the length
    // must be used before SIOCGIFINDEX overwrites it.
    std::memcpy(ifr.ifr_name, name, std::strlen(name) + 1);
    ifr.ifr_qlen = TRANSMIT_QUEUE_LENGTH;
    if (ioctl(fd, SIOCSIFTXQLEN, &ifr) != 0)
        return fail(fd, "Failed setting txqueuelen for can%d. %s\n", port);
    if (ioctl(fd, SIOCGIFINDEX, &ifr) != 0)
        return fail(fd, "Failed getting canPort index for can%d. %s\n", port);
    struct sockaddr_can addr {};
    addr.can_family = AF_CAN;
    // Binding to this index limits the socket to its own port; index 0 would receive from all CAN
    // interfaces.
    addr.can_ifindex = ifr.ifr_ifindex;
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0)
        return fail(fd, "Failed binding can%d. %s\n", port);
    // A zero mask keeps error frames off the socket; the controller state is queried through
    // socketcan_state instead.
    const can_err_mask_t no_errors = 0;
    if (setsockopt(fd, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &no_errors, sizeof no_errors) != 0)
        return fail(fd, "Failed enabling errors on can%d. %s\n", port);
    // The socket was opened blocking and is switched here, so that a refusal is reported.
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(fd, "Failed setting O_NONBLOCK on can%d. %s\n", port);
    return fd;
}

void socketcan_stop(int port) {
    char name[IFNAMSIZ];
    name_of(port, name, sizeof name);
    can_do_stop(name);
}

int socketcan_state(int port) {
    char name[IFNAMSIZ];
    name_of(port, name, sizeof name);
    int state = CAN_STATE_STOP;
    // A failed query gives CAN_STATE_STOP, so a caller cannot tell it from an interface that is
    // really stopped.
    if (can_get_state(name, &state) != 0) return CAN_STATE_STOP;
    return state;
}

// The kernel refuses the write of a bus-off controller itself.
bool socketcan_may_send(int) {
    return true;
}

// canport_receive_any calls control_context without a null check, so the table needs a real
// function even though no handler uses its result.
void* no_context(int) {
    return nullptr;
}

constexpr CanDevice kSocketCan = {
    socketcan_open, socketcan_stop, socketcan_state, socketcan_may_send, nullptr, no_context,
};

}  // namespace

const CanDevice* can_device_socketcan() {
    return &kSocketCan;
}
