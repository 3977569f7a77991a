/*
 * Connects a client to the simulated bus, sends its text lines and tracks the controller condition
 * the bus imposes. simbus_connect opens the socket and introduces the node through
 * simbus_send_line. Afterwards simbus_controller_on_line turns fault lines into state, and
 * simbus_controller_state applies a due restart when asked; no timer runs.
 */
#include "can/simbus.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "can/canport.h"
#include "os/clock.h"
#include "os/root.h"

bool simbus_path(int port, char* out, size_t size) {
    char abs[32];
    std::snprintf(abs, sizeof abs, SIMBUS_PATH_FORMAT, port);
    return root_path(abs, out, size);
}

int simbus_connect(const char* path, const char* name) {
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The >= keeps room for the terminating zero. errno is set by hand because no system call has
    // failed, and simbus_open prints it.
    if (std::strlen(path) >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path, std::strlen(path) + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
        // close can change errno, so the cause of the failure is saved across it.
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    char hello[96];
    std::snprintf(hello, sizeof hello, "hello %s", name != nullptr && *name ? name : "node");
    if (!simbus_send_line(fd, hello)) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool simbus_send_line(int fd, const char* line) {
    size_t n = std::strlen(line);
    // A line of exactly one frame's length would read as a frame: pad it with a blank.
    char padded[24];
    // For example, hello with a ten-letter name is 6 + 10 = 16 bytes and goes out as 17.
    if (n == 16) {
        std::snprintf(padded, sizeof padded, "%s ", line);
        n = 17;
        line = padded;
    }
    ssize_t w;
    do {
        w = send(fd, line, n, MSG_NOSIGNAL);
    } while (w < 0 && errno == EINTR);
    return w == static_cast<ssize_t>(n);
}

void simbus_controller_reset(SimBusController* c, uint32_t restart_ms) {
    c->restart_ms.store(restart_ms);
    c->recover_at_ms.store(0);
    c->state.store(CAN_STATE_ACTIVE);
}

void simbus_controller_on_line(void* context, const char* text, size_t length) {
    auto* c = static_cast<SimBusController*>(context);
    auto is = [&](const char* line) {
        const size_t n = std::strlen(line);
        // Matches a prefix and checks the length first, since the text need not end in a zero.
        return length >= n && std::memcmp(text, line, n) == 0;
    };
    if (is("fault busoff")) {
        // Drops a restart still pending from an earlier fault; the new one waits for its own
        // "fault none".
        c->recover_at_ms.store(0);
        c->state.store(CAN_STATE_BUSOFF);
    } else if (is("fault unplug")) {
        // A controller alone on its cable sees no acknowledgements and goes error passive.
        c->state.store(CAN_STATE_PASSIVE);
    } else if (is("fault none")) {
        if (c->state.load() == CAN_STATE_BUSOFF) {
            // The controller comes back at its next automatic restart; without one it stays
            // bus off until the interface is restarted.
            const uint32_t restart = c->restart_ms.load();
            if (restart != 0) c->recover_at_ms.store(clock_ms() + restart);
        } else {
            c->state.store(CAN_STATE_ACTIVE);
        }
    }
}

int simbus_controller_state(SimBusController* c) {
    const int state = c->state.load();
    if (state == CAN_STATE_BUSOFF) {
        const uint32_t at = c->recover_at_ms.load();
        // The signed difference stays right when the clock wraps: with at = 5 and the clock at
        // 0xFFFFFFFE it is -7, not yet due.
        if (at != 0 && static_cast<int32_t>(clock_ms() - at) >= 0) {
            c->recover_at_ms.store(0);
            c->state.store(CAN_STATE_ACTIVE);
            return CAN_STATE_ACTIVE;
        }
    }
    return state;
}

bool simbus_controller_may_send(SimBusController* c) {
    // Asking through simbus_controller_state lets a send attempt itself complete a due restart.
    return simbus_controller_state(c) != CAN_STATE_BUSOFF;
}
