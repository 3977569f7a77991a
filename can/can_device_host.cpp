// A SocketCAN interface of the machine a device root lives on, named by the root's
// run/canN.interface: "helmsim run --can IFACE" puts the display's port on a USB adapter or a
// vcan. The interface belongs to that machine and is brought up by its owner (ip link set IFACE
// up type can bitrate 250000); the display takes it as it is, so a run needs no right to
// configure it. A vcan has no controller: it reads as error active while it is up.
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
#include "os/root.h"

namespace {

constexpr int RECEIVE_BUFFER_BYTES = 32768;

char g_names[CAN_PORT_COUNT][IFNAMSIZ];

// The name the root's file holds, its first word; false when there is none.
bool read_name(int port, char* out) {
    char rel[48], path[512];
    std::snprintf(rel, sizeof rel, CAN_HOST_INTERFACE_FORMAT, port);
    if (!root_path(rel, path, sizeof path)) return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[IFNAMSIZ + 2] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    size_t len = 0;
    while (len < static_cast<size_t>(n) && text[len] > ' ')
        ++len;
    if (len == 0 || len >= IFNAMSIZ) return false;
    std::memcpy(out, text, len);
    out[len] = '\0';
    return true;
}

int fail(int fd, const char* format, int port) {
    std::printf(format, port, std::strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
}

int host_open(int port, const CanPortConfig&) {
    char* name = g_names[port];
    if (!read_name(port, name)) {
        name[0] = '\0';
        errno = ENODEV;
        return fail(-1, "Failed getting canPort index for can%d. %s\n", port);
    }
    const int fd = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    if (fd < 0) return fail(-1, "Failed opening socket for can%d. %s\n", port);
    const int rcvbuf = RECEIVE_BUFFER_BYTES;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf) != 0)
        return fail(fd, "Failed setting receive buffers for can%d. %s\n", port);
    struct ifreq ifr {};
    std::memcpy(ifr.ifr_name, name, std::strlen(name) + 1);
    if (ioctl(fd, SIOCGIFINDEX, &ifr) != 0)
        return fail(fd, "Failed getting canPort index for can%d. %s\n", port);
    struct sockaddr_can addr {};
    addr.can_family = AF_CAN;
    addr.can_ifindex = ifr.ifr_ifindex;
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0)
        return fail(fd, "Failed binding can%d. %s\n", port);
    const can_err_mask_t no_errors = 0;
    if (setsockopt(fd, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &no_errors, sizeof no_errors) != 0)
        return fail(fd, "Failed enabling errors on can%d. %s\n", port);
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(fd, "Failed setting O_NONBLOCK on can%d. %s\n", port);
    return fd;
}

// The interface is left as it is: it is not the display's to stop.
void host_stop(int) {}

int host_state(int port) {
    const char* name = g_names[port];
    int state = CAN_STATE_STOP;
    if (name[0] == '\0') return CAN_STATE_STOP;
    if (can_get_state(name, &state) == 0) return state;
    // No controller to ask (vcan): up is as good as error active.
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return CAN_STATE_STOP;
    struct ifreq ifr {};
    std::memcpy(ifr.ifr_name, name, std::strlen(name) + 1);
    const bool up = ioctl(s, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_UP) != 0;
    close(s);
    return up ? CAN_STATE_ACTIVE : CAN_STATE_STOP;
}

// The kernel refuses the write of a bus-off controller itself.
bool host_may_send(int) {
    return true;
}

void* no_context(int) {
    return nullptr;
}

constexpr CanDevice kHost = {
    host_open, host_stop, host_state, host_may_send, nullptr, no_context,
};

}  // namespace

const CanDevice* can_device_host() {
    return &kHost;
}
