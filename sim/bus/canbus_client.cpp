/*
 * Connects helmsim's tools and nodes to a CAN port, either over the simulated bus's socket or over
 * a raw SocketCAN socket of the host. canbus_link_open picks the way by the interface name stored
 * under the root; the other link calls branch on the same host field, so a caller treats both ways
 * alike. On the simulated bus frames and control lines share one descriptor, and canbus_client_ask
 * sorts them by size while it waits. A sender connects, asks for pacing, sends, syncs and then
 * closes through the matching close call.
 */
#include "sim/bus/canbus_client.h"

#include <fcntl.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "can/can_device.h"
#include "can/can_io.h"
#include "can/simbus.h"
#include "os/clock.h"

int canbus_port_of(const std::string& name) {
    if (name == "can0") return 0;
    if (name == "can1") return 1;
    return -1;
}

int canbus_client_connect(const std::string& root, int port, const char* name, bool listens) {
    char rel[32];
    std::snprintf(rel, sizeof rel, SIMBUS_PATH_FORMAT, port);
    const std::string path = root + rel;
    const int fd = simbus_connect(path.c_str(), name);
    if (fd < 0) {
        std::fprintf(stderr, "helmsim: no CAN bus at %s (%s); is \"helmsim run\" running?\n",
                     path.c_str(), std::strerror(errno));
        return -1;
    }
    if (!listens && !simbus_send_line(fd, "listen off")) {
        std::fprintf(stderr, "helmsim: the CAN bus at %s hung up\n", path.c_str());
        close(fd);
        return -1;
    }
    can_io_enable_timestamps(fd);
    return fd;
}

bool canbus_client_send(int fd, const CanFrame& frame) {
    for (;;) {
        if (can_io_write(fd, frame) == 0) return true;
        // A full socket or a full interface queue is temporary and leads to another try; a
        // different errno ends the call with false. The tries have no limit, so the call lasts as
        // long as the bus stays busy.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) return false;
        struct pollfd p = {fd, POLLOUT, 0};
        // After 100 ms without room the write is tried again regardless, so that its errno can
        // report a bus that has gone.
        poll(&p, 1, 100);
    }
}

// Each wait gets what is left of timeout_ms, so a stream of frames cannot stretch the call beyond
// it. *answer is written only on success.
bool canbus_client_ask(int fd, const char* line, std::string* answer, int timeout_ms) {
    if (!simbus_send_line(fd, line)) return false;
    const uint32_t start = clock_ms();
    for (;;) {
        // The unsigned difference stays right when the 32-bit clock wraps: from 4294967290 to 4 it
        // gives 10.
        const int left = timeout_ms - static_cast<int>(clock_ms() - start);
        if (left <= 0) return false;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        char packet[256];
        const ssize_t n = recv(fd, packet, sizeof packet - 1, MSG_DONTWAIT);
        if (n == 0) return false;
        // A packet of exactly CAN_WIRE_SIZE bytes counts as a frame and is dropped, so a caller
        // that needs the frames must not ask on the same descriptor.
        if (n < 0 || n == static_cast<ssize_t>(CAN_WIRE_SIZE)) continue;
        packet[n] = '\0';
        if (std::strncmp(packet, "fault ", 6) == 0) continue;  // our own condition, not the answer
        *answer = packet;
        while (!answer->empty() && (answer->back() == ' ' || answer->back() == '\n'))
            answer->pop_back();
        return true;
    }
}

bool canbus_client_pace(int fd) {
    return simbus_send_line(fd, "pace on");
}

// With the answer "ok lost 3 (a, b)" *lost becomes 3 and *why "a, b"; without parentheses *why is
// empty. On false neither is touched.
bool canbus_client_sync(int fd, unsigned long* lost, std::string* why, int timeout_ms) {
    std::string answer;
    if (!canbus_client_ask(fd, "sync", &answer, timeout_ms)) return false;
    char* end = nullptr;
    if (answer.compare(0, 8, "ok lost ") != 0) return false;
    *lost = std::strtoul(answer.c_str() + 8, &end, 10);
    // First opening and last closing parenthesis, so that a reason with parentheses of its own
    // stays whole.
    const size_t open = answer.find('(');
    const size_t close = answer.rfind(')');
    why->clear();
    if (open != std::string::npos && close != std::string::npos && close > open)
        *why = answer.substr(open + 1, close - open - 1);
    return true;
}

void canbus_client_close(int fd, int timeout_ms) {
    if (fd < 0) return;
    // Closing with packets unread would make the bus see a reset; it is told the end instead,
    // and closes its side once it has read everything sent.
    shutdown(fd, SHUT_WR);
    const uint32_t start = clock_ms();
    for (;;) {
        const int left = timeout_ms - static_cast<int>(clock_ms() - start);
        if (left <= 0) break;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        char packet[256];
        const ssize_t n = recv(fd, packet, sizeof packet, MSG_DONTWAIT);
        // Zero means the bus has closed its side. A read that merely found nothing goes on until
        // the time is up; other errors end the wait.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    }
    close(fd);
}

int canbus_host_open(const std::string& interface, bool listens, std::string* why) {
    const unsigned index = if_nametoindex(interface.c_str());
    if (index == 0) {
        *why = std::strerror(errno);
        return -1;
    }
    const int s = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, CAN_RAW);
    if (s < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = static_cast<int>(index);
    // No filter at all: a tool that only sends is handed no frame to read.
    if ((!listens && setsockopt(s, SOL_CAN_RAW, CAN_RAW_FILTER, nullptr, 0) != 0) ||
        bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        *why = std::strerror(errno);
        // *why is filled before the close, which may overwrite errno.
        close(s);
        return -1;
    }
    can_io_enable_timestamps(s);
    return s;
}

std::string canbus_host_interface(const std::string& root, int port) {
    char rel[48];
    std::snprintf(rel, sizeof rel, CAN_HOST_INTERFACE_FORMAT, port);
    const int fd = open((root + rel).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    char text[IF_NAMESIZE + 2] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    std::string name(text, n > 0 ? static_cast<size_t>(n) : 0);
    // The name ends at the first white space: "vcan0" with a line end gives "vcan0". An empty file
    // gives "", like a missing one.
    const size_t end = name.find_first_of(" \t\r\n");
    if (end != std::string::npos) name.resize(end);
    return name;
}

// A stored interface that does not open is an error and no reason to fall back to the simulated
// bus, where the port is not. host stays set in that case, so test fd.
CanBusLink canbus_link_open(const std::string& root, int port, const char* name, bool listens) {
    CanBusLink link;
    link.host = canbus_host_interface(root, port);
    if (link.host.empty()) {
        link.fd = canbus_client_connect(root, port, name, listens);
        return link;
    }
    std::string why;
    link.fd = canbus_host_open(link.host, listens, &why);
    if (link.fd < 0) {
        std::fprintf(stderr,
                     "helmsim: can%d of %s is on the interface %s, which does not open: %s\n", port,
                     root.c_str(), link.host.c_str(), why.c_str());
    }
    return link;
}

bool canbus_link_pace(const CanBusLink& link) {
    return !link.host.empty() || canbus_client_pace(link.fd);
}

bool canbus_link_sync(const CanBusLink& link, unsigned long* lost, std::string* why,
                      int timeout_ms) {
    if (link.host.empty()) return canbus_client_sync(link.fd, lost, why, timeout_ms);
    *lost = 0;
    why->clear();
    return true;
}

void canbus_link_close(CanBusLink* link) {
    if (link->fd < 0) return;
    if (link->host.empty()) {
        canbus_client_close(link->fd);
    } else {
        close(link->fd);
    }
    // A second close of the same link then returns at the first check.
    link->fd = -1;
}
