#include "can/canport.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "can/can_device.h"
#include "can/can_io.h"
#include "os/clock.h"

namespace {

struct Port {
    std::atomic<int> socket{-1};
    CanPortConfig config{CAN_DEFAULT_BITRATE, CAN_DEFAULT_RESTART_MS, false, {}};
    const CanDevice* device = nullptr;  // chosen at open, kept until the close
};

Port g_ports[CAN_PORT_COUNT];
// Where the next multi-port receive starts looking, so that a busy port cannot starve another.
std::atomic<int> g_next_first{0};

bool valid_port(int port) {
    return port >= 0 && port < CAN_PORT_COUNT;
}

bool is_open(int port) {
    return valid_port(port) && g_ports[port].socket.load() >= 0;
}

}  // namespace

int canport_open(int port) {
    if (!valid_port(port)) return -1;
    Port& p = g_ports[port];
    if (p.socket.load() >= 0) return 0;
    const CanDevice* device = can_device_for(port);
    const int fd = device->open(port, p.config);
    if (fd < 0) return -1;
    // Time stamps are a convenience: without them frames carry 0.
    can_io_enable_timestamps(fd);
    p.device = device;
    p.socket.store(fd);
    return 0;
}

int canport_close(int port) {
    if (!valid_port(port)) return 0;
    Port& p = g_ports[port];
    const int fd = p.socket.exchange(-1);
    if (fd < 0) return 0;
    close(fd);
    p.device->stop(port);
    return 0;
}

void canport_set_bitrate(int port, uint32_t bitrate) {
    if (!valid_port(port)) return;
    g_ports[port].config.bitrate = bitrate;
    g_ports[port].config.use_bit_timing = false;
    if (is_open(port)) {
        canport_close(port);
        canport_open(port);
    }
}

void canport_set_bit_timing(int port, const CanBitTiming& timing) {
    if (!valid_port(port)) return;
    g_ports[port].config.bit_timing = timing;
    g_ports[port].config.use_bit_timing = true;
}

void canport_set_restart_ms(int port, uint32_t restart_ms) {
    if (valid_port(port)) g_ports[port].config.restart_ms = restart_ms;
}

int canport_state(int port) {
    if (!is_open(port)) return CAN_STATE_STOP;
    return g_ports[port].device->state(port);
}

int canport_send(int port, const CanFrame* frame) {
    if (frame == nullptr || !is_open(port)) return -1;
    Port& p = g_ports[port];
    if (!p.device->may_send(port)) return -1;
    return can_io_write(p.socket.load(), *frame);
}

int canport_receive_any(const int* ports, int count, CanFrame* frame_out, int* port_out,
                        uint32_t timeout_ms) {
    if (ports == nullptr || frame_out == nullptr || count <= 0 || count > CAN_PORT_COUNT) return -1;
    struct pollfd fds[CAN_PORT_COUNT];
    for (int i = 0; i < count; ++i) {
        if (!is_open(ports[i])) return -1;
        fds[i] = {g_ports[ports[i]].socket.load(), POLLIN, 0};
    }
    const uint32_t start = clock_ms();
    for (;;) {
        const uint32_t elapsed = clock_ms() - start;
        if (elapsed >= timeout_ms) return -1;
        const int ready =
            poll(fds, static_cast<nfds_t>(count), static_cast<int>(timeout_ms - elapsed));
        if (ready < 0 && errno != EINTR) return -1;
        if (ready <= 0) continue;
        // One frame per call, from the first ready port in turn: reading a frame from every
        // ready port and returning only the last one would lose the others.
        const int first = g_next_first.load() % count;
        for (int k = 0; k < count; ++k) {
            const int i = (first + k) % count;
            if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP)) == 0) continue;
            const int port = ports[i];
            const CanDevice* device = g_ports[port].device;
            if (can_io_read(fds[i].fd, frame_out, device->on_control,
                            device->control_context(port))) {
                if (port_out != nullptr) *port_out = port;
                g_next_first.store(i + 1);
                return 0;
            }
        }
        // A socket whose far end is gone stays readable without data: wait out the timeout
        // instead of spinning, and let the sender's failures trigger the reopen.
        for (int i = 0; i < count; ++i) {
            if ((fds[i].revents & (POLLERR | POLLHUP)) != 0) {
                const uint32_t spent = clock_ms() - start;
                if (spent < timeout_ms) poll(nullptr, 0, static_cast<int>(timeout_ms - spent));
                return -1;
            }
        }
    }
}

int canport_receive(int port, CanFrame* frames, int capacity, uint32_t timeout_ms) {
    if (frames == nullptr || capacity <= 0 || !is_open(port)) return -1;
    if (timeout_ms == 0) return 0;
    Port& p = g_ports[port];
    struct pollfd fd = {p.socket.load(), POLLIN, 0};
    // The caller waits again at once after an early return: no clock is read here.
    const int ready = poll(&fd, 1, static_cast<int>(timeout_ms));
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    const int n = can_io_read_many(fd.fd, frames, capacity, p.device->on_control,
                                   p.device->control_context(port));
    if (n == 0 && (fd.revents & (POLLERR | POLLHUP)) != 0) {
        // A socket whose far end is gone stays readable without data: wait out the time
        // instead of spinning, and let the sender's failures trigger the reopen.
        poll(nullptr, 0, static_cast<int>(timeout_ms));
    }
    return n;
}
