/*
 * Opens named connections to the simulated bus and sends frames or control lines over them. A
 * caller connects first and uses the returned descriptor for the send and ask calls. Frames and
 * answer lines come in on that same socket, so the ask call has to sort one from the other.
 */
#include "sim/canbus_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "can/can_io.h"
#include "can/simbus.h"
#include "os/clock.h"

int canbus_port_of(const std::string& name) {
    if (name == "can0") return 0;
    if (name == "can1") return 1;
    return -1;
}

int canbus_client_connect(const std::string& root, int port, const char* name) {
    char rel[32];
    std::snprintf(rel, sizeof rel, SIMBUS_PATH_FORMAT, port);
    const std::string path = root + rel;
    const int fd = simbus_connect(path.c_str(), name);
    if (fd < 0) {
        std::fprintf(stderr, "helmsim: no CAN bus at %s (%s); is \"helmsim run\" running?\n",
                     path.c_str(), std::strerror(errno));
        return -1;
    }
    can_io_enable_timestamps(fd);
    return fd;
}

bool canbus_client_send(int fd, const CanFrame& frame) {
    for (;;) {
        if (can_io_write(fd, frame) == 0) return true;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) return false;
        struct pollfd p = {fd, POLLOUT, 0};
        // Waits for room at most 100 ms, then tries the write again whatever poll reported.
        poll(&p, 1, 100);
    }
}

bool canbus_client_ask(int fd, const char* line, std::string* answer, int timeout_ms) {
    if (!simbus_send_line(fd, line)) return false;
    const uint32_t start = clock_ms();
    for (;;) {
        // Recomputed on each turn, so skipped frames do not extend the deadline: 300 ms into a
        // 2000 ms wait, 1700 are left.
        const int left = timeout_ms - static_cast<int>(clock_ms() - start);
        if (left <= 0) return false;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        char packet[256];
        const ssize_t n = recv(fd, packet, sizeof packet - 1, MSG_DONTWAIT);
        if (n == 0) return false;
        // A packet of exactly CAN_WIRE_SIZE bytes counts as a frame; control lines are told apart
        // by size alone.
        if (n < 0 || n == static_cast<ssize_t>(CAN_WIRE_SIZE)) continue;
        packet[n] = '\0';
        if (std::strncmp(packet, "fault ", 6) == 0) continue;  // our own condition, not the answer
        *answer = packet;
        while (!answer->empty() && (answer->back() == ' ' || answer->back() == '\n'))
            answer->pop_back();
        return true;
    }
}
