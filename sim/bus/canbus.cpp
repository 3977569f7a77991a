#include "sim/bus/canbus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "can/can_io.h"
#include "can/canport.h"
#include "can/simbus.h"
#include "os/clock.h"

namespace {

constexpr int MAX_CLIENTS = 48;
constexpr int MAX_FAULTS = 16;
// Packets taken from one client per turn, so that a flooding node cannot starve the others.
constexpr int BURST = 64;
// Room for a few hundred frames towards a client that is briefly busy.
constexpr int CLIENT_SEND_BUFFER = 512 * 1024;
// A receiver that takes nothing for this long is stuck (stopped in a debugger or a terminal):
// a paced frame stops waiting for it, and the frame counts as lost to it.
constexpr uint32_t STALL_MS = 5000;
// How often the bus looks at waiting frames while no socket wakes it.
constexpr int PENDING_POLL_MS = 100;

enum class Fault { none, busoff, unplug };

const char* fault_line(Fault f) {
    switch (f) {
        case Fault::busoff:
            return "fault busoff";
        case Fault::unplug:
            return "fault unplug";
        default:
            return "fault none";
    }
}

struct Client {
    int fd = -1;
    int bus = 0;
    bool named = false;
    char name[40] = {};
    Fault fault = Fault::none;
    bool listens = true;  // "listen off": a tool that only sends takes no frames
    bool paced = false;   // "pace on": its frames wait for every receiver instead of being lost
    // A paced client's frame that some receivers (client slots, one bit each) have not taken
    // yet. Until they have, nothing more is read from the client, so that its sends wait.
    uint8_t pending[CAN_WIRE_SIZE] = {};
    uint64_t pending_to = 0;
    uint32_t pending_since_ms = 0;
    // Deliveries of its paced frames lost to stuck receivers, and those receivers' names.
    unsigned long lost = 0;
    char lost_to[96] = {};
    // As a receiver: took nothing for STALL_MS; paced frames do not wait for it until it takes
    // a frame again.
    bool stalled = false;
};

struct FaultRow {
    int bus = -1;
    char name[40] = {};
    Fault fault = Fault::none;
};

struct Broker {
    std::string root;
    std::array<int, CAN_PORT_COUNT> listen_fd{-1, -1};
    std::array<std::string, CAN_PORT_COUNT> path;
    int wake_fd = -1;
    std::array<Client, MAX_CLIENTS> clients;
    std::array<FaultRow, MAX_FAULTS> faults;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<CanBusNodeCommand> node_command{nullptr};
    std::array<std::atomic<unsigned long>, CAN_PORT_COUNT> forwarded{};
    std::array<std::atomic<unsigned long>, CAN_PORT_COUNT> dropped{};
    std::array<std::atomic<int>, CAN_PORT_COUNT> named{};
};

Broker g_bus;

static_assert(MAX_CLIENTS <= 64, "pending receivers are one bit per client slot");

uint64_t slot_bit(const Client& c) {
    return 1ull << (&c - g_bus.clients.data());
}

void send_line(int fd, const char* line) {
    simbus_send_line(fd, line);
}

Fault fault_of(int bus, const char* name) {
    for (const FaultRow& r : g_bus.faults) {
        if (r.bus == bus && std::strcmp(r.name, name) == 0) return r.fault;
    }
    return Fault::none;
}

void set_fault(int bus, const char* name, Fault fault) {
    FaultRow* row = nullptr;
    for (FaultRow& r : g_bus.faults) {
        if (r.bus == bus && std::strcmp(r.name, name) == 0) row = &r;
    }
    if (row == nullptr) {
        for (FaultRow& r : g_bus.faults) {
            if (r.bus < 0) {
                row = &r;
                break;
            }
        }
    }
    if (row == nullptr) return;
    row->bus = fault == Fault::none ? -1 : bus;
    std::snprintf(row->name, sizeof row->name, "%.39s", name);
    row->fault = fault;
    for (Client& c : g_bus.clients) {
        if (c.fd >= 0 && c.bus == bus && c.named && std::strcmp(c.name, name) == 0) {
            c.fault = fault;
            send_line(c.fd, fault_line(fault));
        }
    }
}

void drop_client(Client& c) {
    if (c.named) g_bus.named[c.bus]--;
    close(c.fd);
    const uint64_t bit = slot_bit(c);
    for (Client& other : g_bus.clients)
        other.pending_to &= ~bit;
    c = Client{};
}

// Whether to hears what from sends. A node that is bus off or unplugged neither reaches the
// bus nor hears it.
bool hears(const Client& from, const Client& to) {
    return to.fd >= 0 && &to != &from && to.bus == from.bus && to.named && to.listens &&
           to.fault == Fault::none && from.fault == Fault::none;
}

enum class Delivery { taken, full, gone };

Delivery deliver(Client& to, const uint8_t* packet, int bus) {
    ssize_t n;
    do {
        n = send(to.fd, packet, CAN_WIRE_SIZE, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(CAN_WIRE_SIZE)) {
        g_bus.forwarded[bus]++;
        to.stalled = false;
        return Delivery::taken;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS))
        return Delivery::full;
    return Delivery::gone;  // the receiver is leaving; what it misses is not a loss
}

void lose(Client& from, Client& to) {
    to.stalled = true;
    from.lost++;
    // Each name once; a name that is the start of another is still a name of its own.
    const size_t length = std::strlen(to.name);
    if (length == 0) return;
    for (const char* at = from.lost_to; (at = std::strstr(at, to.name)) != nullptr; at += length) {
        const bool starts = at == from.lost_to || at[-1] == ' ';
        if (starts && (at[length] == ' ' || at[length] == '\0')) return;
    }
    const size_t used = std::strlen(from.lost_to);
    std::snprintf(from.lost_to + used, sizeof from.lost_to - used, "%s%s", used ? " " : "",
                  to.name);
}

std::atomic<CanBusTap> g_tap{nullptr};

void forward(Client& from, const uint8_t* packet) {
    if (const CanBusTap tap = g_tap.load()) tap(from.bus, from.name, packet);
    for (Client& to : g_bus.clients) {
        if (!hears(from, to)) continue;
        if (deliver(to, packet, from.bus) != Delivery::full) continue;
        if (!from.paced) {
            // As a node whose receive buffer overflows, the receiver misses the frame.
            g_bus.dropped[from.bus]++;
        } else if (to.stalled) {
            lose(from, to);
        } else {
            from.pending_to |= slot_bit(to);
        }
    }
    if (from.pending_to != 0) {
        std::memcpy(from.pending, packet, CAN_WIRE_SIZE);
        from.pending_since_ms = clock_ms();
    }
}

// Offers a paced client's waiting frame again to the receivers that have not taken it.
void retry(Client& from, uint32_t now_ms) {
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        const uint64_t bit = 1ull << i;
        if ((from.pending_to & bit) == 0) continue;
        Client& to = g_bus.clients[i];
        const Delivery d = hears(from, to) ? deliver(to, from.pending, from.bus) : Delivery::gone;
        if (d == Delivery::full) {
            if (now_ms - from.pending_since_ms < STALL_MS) continue;
            lose(from, to);
        }
        from.pending_to &= ~bit;
    }
}

// The answer to "sync", read after every frame sent before it was delivered or lost.
void sync_answer(const Client& c, char* reply, size_t size) {
    if (c.lost == 0) {
        std::snprintf(reply, size, "ok lost 0");
    } else {
        std::snprintf(reply, size, "ok lost %lu (%s took nothing for %u s)", c.lost, c.lost_to,
                      STALL_MS / 1000);
    }
}

// A node on the bus now, or one that left with a fault still set.
bool known_node(int bus, const char* name) {
    for (const Client& c : g_bus.clients) {
        if (c.fd >= 0 && c.bus == bus && c.named && std::strcmp(c.name, name) == 0) return true;
    }
    for (const FaultRow& r : g_bus.faults) {
        if (r.bus == bus && std::strcmp(r.name, name) == 0) return true;
    }
    return false;
}

void unknown_node_answer(const Client& asking, const char* name, char* reply, size_t size) {
    int n = std::snprintf(reply, size, "error no node \"%s\" on can%d; nodes:", name, asking.bus);
    for (const Client& c : g_bus.clients) {
        if (c.fd < 0 || &c == &asking || c.bus != asking.bus || !c.named) continue;
        if (n < 0 || static_cast<size_t>(n) >= size) break;
        n += std::snprintf(reply + n, size - static_cast<size_t>(n), " %s", c.name);
    }
}

void on_line(Client& c, char* text) {
    char reply[256] = "ok";
    if (std::strncmp(text, "hello ", 6) == 0) {
        std::snprintf(c.name, sizeof c.name, "%.39s", text + 6);
        if (!c.named) g_bus.named[c.bus]++;
        c.named = true;
        c.fault = fault_of(c.bus, c.name);
        if (c.fault != Fault::none) send_line(c.fd, fault_line(c.fault));
        return;
    }
    if (std::strncmp(text, "fault ", 6) == 0) {
        char kind[16] = {};
        char name[40] = {};
        if (std::sscanf(text + 6, "%15s %39s", kind, name) != 2) {
            send_line(c.fd, "error usage: fault busoff|unplug|restore NODE");
            return;
        }
        Fault f;
        if (std::strcmp(kind, "busoff") == 0) {
            f = Fault::busoff;
        } else if (std::strcmp(kind, "unplug") == 0) {
            f = Fault::unplug;
        } else if (std::strcmp(kind, "restore") == 0) {
            f = Fault::none;
        } else {
            send_line(c.fd, "error unknown fault");
            return;
        }
        if (!known_node(c.bus, name)) {
            unknown_node_answer(c, name, reply, sizeof reply);
            send_line(c.fd, reply);
            return;
        }
        set_fault(c.bus, name, f);
        send_line(c.fd, "ok");
        return;
    }
    if (std::strcmp(text, "listen off") == 0) {
        c.listens = false;
        return;
    }
    if (std::strcmp(text, "pace on") == 0) {
        c.paced = true;
        return;
    }
    if (std::strcmp(text, "sync") == 0) {
        sync_answer(c, reply, sizeof reply);
        send_line(c.fd, reply);
        return;
    }
    if (std::strncmp(text, "node ", 5) == 0) {
        CanBusNodeCommand handler = g_bus.node_command.load();
        if (handler == nullptr) {
            std::snprintf(reply, sizeof reply, "error no simulated nodes on this bus");
        } else {
            handler(text + 5, reply, sizeof reply);
        }
        send_line(c.fd, reply);
        return;
    }
    send_line(c.fd, "error unknown line");
}

// False when the client has gone and everything it sent has been handled.
bool serve(Client& c) {
    for (int i = 0; i < BURST && c.pending_to == 0; ++i) {
        uint8_t packet[256];
        const ssize_t n = recv(c.fd, packet, sizeof packet - 1, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) {
            // A client that closed with frames unread by it is reported once as a reset; what
            // it sent before is still queued and is read on.
            if (errno == ECONNRESET || errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (n == static_cast<ssize_t>(CAN_WIRE_SIZE)) {
            if (c.named) forward(c, packet);
            continue;
        }
        packet[n] = '\0';
        // Lines may carry trailing blanks and line ends.
        for (ssize_t k = n - 1; k >= 0 && (packet[k] == ' ' || packet[k] == '\n'); --k)
            packet[k] = '\0';
        on_line(c, reinterpret_cast<char*>(packet));
    }
    return true;
}

void accept_client(int bus) {
    const int fd = accept4(g_bus.listen_fd[bus], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    for (Client& c : g_bus.clients) {
        if (c.fd < 0) {
            const int size = CLIENT_SEND_BUFFER;
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            c.fd = fd;
            c.bus = bus;
            return;
        }
    }
    close(fd);  // the bus is full
}

void run() {
    while (g_bus.running.load()) {
        struct pollfd fds[CAN_PORT_COUNT + 1 + MAX_CLIENTS];
        int slot[CAN_PORT_COUNT + 1 + MAX_CLIENTS];
        int n = 0;
        fds[n] = {g_bus.wake_fd, POLLIN, 0};
        slot[n++] = -1;
        for (int b = 0; b < CAN_PORT_COUNT; ++b) {
            fds[n] = {g_bus.listen_fd[b], POLLIN, 0};
            slot[n++] = -2 - b;
        }
        uint64_t awaited = 0;  // receivers that paced frames wait for
        for (const Client& c : g_bus.clients)
            awaited |= c.pending_to;
        for (int i = 0; i < MAX_CLIENTS; ++i) {
            const Client& c = g_bus.clients[i];
            if (c.fd < 0) continue;
            // A client whose frame waits is not read (nor polled, which would report its
            // hang-up at once, over and over), unless a frame waits for it as a receiver.
            short events = c.pending_to == 0 ? POLLIN : 0;
            if ((awaited & (1ull << i)) != 0) events |= POLLOUT;
            if (events == 0) continue;
            fds[n] = {c.fd, events, 0};
            slot[n++] = i;
        }
        if (poll(fds, static_cast<nfds_t>(n), awaited != 0 ? PENDING_POLL_MS : -1) < 0) continue;
        const uint32_t now = clock_ms();
        for (Client& c : g_bus.clients) {
            if (c.fd >= 0 && c.pending_to != 0) retry(c, now);
        }
        for (int k = 0; k < n; ++k) {
            if ((fds[k].revents & ~POLLOUT) == 0) continue;
            if (slot[k] == -1) return;
            if (slot[k] <= -2) {
                accept_client(-2 - slot[k]);
                continue;
            }
            Client& c = g_bus.clients[slot[k]];
            if (c.fd >= 0 && c.pending_to == 0 && !serve(c)) drop_client(c);
        }
    }
}

int listen_on(const std::string& path) {
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, 32) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

}  // namespace

bool canbus_start(const std::string& root) {
    if (g_bus.running.load()) return true;
    g_bus.root = root;
    mkdir((root + "/run").c_str(), 0755);
    for (int b = 0; b < CAN_PORT_COUNT; ++b) {
        char rel[32];
        std::snprintf(rel, sizeof rel, SIMBUS_PATH_FORMAT, b);
        g_bus.path[b] = root + rel;
        g_bus.listen_fd[b] = listen_on(g_bus.path[b]);
        if (g_bus.listen_fd[b] < 0) {
            std::fprintf(stderr, "canbus: cannot listen on %s: %s\n", g_bus.path[b].c_str(),
                         std::strerror(errno));
            for (int k = 0; k < b; ++k) {
                close(g_bus.listen_fd[k]);
                unlink(g_bus.path[k].c_str());
                g_bus.listen_fd[k] = -1;
            }
            return false;
        }
        g_bus.forwarded[b] = 0;
        g_bus.dropped[b] = 0;
        g_bus.named[b] = 0;
    }
    g_bus.wake_fd = eventfd(0, EFD_CLOEXEC);
    g_bus.faults = {};
    g_bus.running = true;
    g_bus.thread = std::thread(run);
    return true;
}

void canbus_stop() {
    if (!g_bus.running.exchange(false)) return;
    const uint64_t one = 1;
    if (write(g_bus.wake_fd, &one, sizeof one) < 0) {
        // The thread also ends at its next wake-up; nothing more to do.
    }
    g_bus.thread.join();
    for (Client& c : g_bus.clients) {
        if (c.fd >= 0) drop_client(c);
    }
    for (int b = 0; b < CAN_PORT_COUNT; ++b) {
        close(g_bus.listen_fd[b]);
        g_bus.listen_fd[b] = -1;
        unlink(g_bus.path[b].c_str());
    }
    close(g_bus.wake_fd);
    g_bus.wake_fd = -1;
}

void canbus_set_node_command(CanBusNodeCommand handler) {
    g_bus.node_command.store(handler);
}

void canbus_set_tap(CanBusTap tap) {
    g_tap.store(tap);
}

CanBusCounters canbus_counters(int port) {
    if (port < 0 || port >= CAN_PORT_COUNT) return {0, 0};
    return {g_bus.forwarded[port].load(), g_bus.dropped[port].load()};
}

int canbus_clients(int port) {
    if (port < 0 || port >= CAN_PORT_COUNT) return 0;
    return g_bus.named[port].load();
}
