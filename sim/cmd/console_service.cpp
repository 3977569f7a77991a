/*
 * Runs a pty as a serial console and shares it with clients over a local socket.
 * console_service_start opens both and leaves them to one thread running serve, which copies pty
 * output to a log and to the connected client, and client input back to the pty. That thread
 * shares g_console with the start and stop calls, so console_service_stop joins it before closing
 * any descriptor. console_service_exchange and console_service_ask use none of that state: they
 * reach the service through the socket path under the root, so another process can call them.
 */
#include "sim/cmd/console_service.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "sim/sim_util.h"

namespace {

// A descriptor of -1 means not open; console_service_stop relies on that to clean up after a start
// that got only part of the way.
struct ConsoleService {
    int master = -1;
    int slave = -1;  // held open so that the master never sees a hang-up between runs
    int listener = -1;
    int log = -1;
    std::string socket_path;
    std::string link_path;
    // Cleared by console_service_stop while serve reads it on its own thread, hence atomic.
    std::atomic<bool> running{false};
    std::thread thread;
};

ConsoleService g_console;

// Refuses with >= because the terminating zero needs a byte too: with Linux's 108-byte sun_path, a
// path of 107 characters fits and one of 108 does not.
bool socket_address(const std::string& path, sockaddr_un* addr) {
    *addr = sockaddr_un{};
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) {
        std::fprintf(stderr, "helmsim: socket path too long for a local socket: %s\n",
                     path.c_str());
        return false;
    }
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Loops because write may take only part of the data, and retries when a signal interrupts it. On
// any other error the rest is dropped and the caller is not told.
void write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        data += w;
        n -= static_cast<size_t>(w);
    }
}

void serve() {
    int client = -1;
    char buf[4096];
    while (g_console.running.load()) {
        pollfd fds[3] = {
            {g_console.master, POLLIN, 0}, {g_console.listener, POLLIN, 0}, {client, POLLIN, 0}};
        // Without a client only the first two entries are polled. The 100 ms limit makes an idle
        // loop look at running again, so a stop does not wait for console traffic.
        if (poll(fds, client >= 0 ? 3 : 2, 100) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(g_console.master, buf, sizeof buf);
            if (n > 0) {
                write_all(g_console.log, buf, static_cast<size_t>(n));
                if (client >= 0) write_all(client, buf, static_cast<size_t>(n));
            }
        }
        if (fds[1].revents & POLLIN) {
            const int c = accept4(g_console.listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                if (client >= 0) close(client);  // the newest client takes the console
                client = c;
            }
        }
        if (client >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = read(client, buf, sizeof buf);
            // Zero bytes means the client hung up; freeing the slot keeps the service going for
            // the next one.
            if (n <= 0) {
                close(client);
                client = -1;
            } else {
                // Lines end with a carriage return on this console.
                for (ssize_t i = 0; i < n; ++i) {
                    if (buf[i] == '\n') buf[i] = '\r';
                }
                write_all(g_console.master, buf, static_cast<size_t>(n));
            }
        }
    }
    if (client >= 0) close(client);
}

}  // namespace

bool console_service_start(const std::string& root) {
    g_console.link_path = root + "/dev/ttySP3";
    g_console.socket_path = sim_run_socket(root, "console");
    sockaddr_un addr;
    // Checked before anything is opened or unlinked, so a root that is too long leaves the disk as
    // it was.
    if (!socket_address(g_console.socket_path, &addr)) return false;

    // O_NOCTTY, here and on the slave, keeps the pty from becoming the controlling terminal of
    // helmsim.
    g_console.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (g_console.master < 0 || grantpt(g_console.master) != 0 || unlockpt(g_console.master) != 0) {
        std::fprintf(stderr, "helmsim: cannot create the console pty: %s\n", std::strerror(errno));
        return false;
    }
    const char* slave_name = ptsname(g_console.master);
    g_console.slave = open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (g_console.slave >= 0) {
        termios t{};
        tcgetattr(g_console.slave, &t);
        cfmakeraw(&t);  // no echo of what a client sends before the display configures the port
        tcsetattr(g_console.slave, TCSANOW, &t);
    }
    // symlink fails on a name that exists, so a link left by an earlier run has to go first.
    unlink(g_console.link_path.c_str());
    if (symlink(slave_name, g_console.link_path.c_str()) != 0) {
        std::fprintf(stderr, "helmsim: cannot link %s: %s\n", g_console.link_path.c_str(),
                     std::strerror(errno));
        return false;
    }
    // O_APPEND adds this run's output after that of earlier runs under the same root.
    g_console.log =
        open((root + "/run/console.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    // bind refuses a path that exists, even when nothing listens on it any more.
    unlink(g_console.socket_path.c_str());
    g_console.listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (g_console.listener < 0 ||
        bind(g_console.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(g_console.listener, 4) != 0) {
        std::fprintf(stderr, "helmsim: cannot listen on %s: %s\n", g_console.socket_path.c_str(),
                     std::strerror(errno));
        return false;
    }
    // Set before the thread exists: serve tests it first and would return at once on false.
    g_console.running.store(true);
    g_console.thread = std::thread(serve);
    return true;
}

void console_service_stop() {
    // The exchange lets only the call that finds the service running join the thread; a repeated
    // stop, or one after a failed start, skips it.
    if (g_console.running.exchange(false)) g_console.thread.join();
    for (int* fd : {&g_console.master, &g_console.slave, &g_console.listener, &g_console.log}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    if (!g_console.socket_path.empty()) unlink(g_console.socket_path.c_str());
    if (!g_console.link_path.empty()) unlink(g_console.link_path.c_str());
}

bool console_service_exchange(const std::string& root, const std::string& line, std::string* answer,
                              int quiet_ms, int total_ms) {
    sockaddr_un addr;
    if (!socket_address(sim_run_socket(root, "console"), &addr)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    const std::string out = line + "\n";
    write_all(fd, out.data(), out.size());
    answer->clear();
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(total_ms);
    char buf[4096];
    while (clock::now() < deadline) {
        // Only silence after a complete line ends the wait. With the defaults, an answer ending in
        // a newline is returned after 300 ms without more, while one ending in a prompt with no
        // newline is polled every 50 ms until the 3000 ms are over.
        const bool ended = !answer->empty() && answer->back() == '\n';
        const int wait = ended ? quiet_ms : 50;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, wait);
        if (r == 0) {
            if (ended) break;
            continue;
        }
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        answer->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

bool console_service_ask(const std::string& root, const std::vector<std::string>& lines,
                         const std::string& prefix, size_t count, std::vector<std::string>* answers,
                         int total_ms) {
    answers->clear();
    sockaddr_un addr;
    if (!socket_address(sim_run_socket(root, "console"), &addr)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    write_all(fd, out.data(), out.size());
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(total_ms);
    std::string pending;
    char buf[4096];
    bool hung_up = false;
    while (answers->size() < count && clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            hung_up = true;
            break;
        }
        pending.append(buf, static_cast<size_t>(n));
        size_t end;
        // A read can stop in the middle of a line, so the tail stays in pending: from "ok 1\r\nok"
        // the line "ok 1" is taken and "ok" waits for its newline.
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.pop_back();
            // Lines without the prefix, such as other console output, are dropped. One read may
            // bring several matches, so answers can end up with more than count.
            if (line.compare(0, prefix.size(), prefix) == 0) answers->push_back(line);
        }
    }
    close(fd);
    // Running out of time still returns true, so the caller has to compare the size of answers
    // with count.
    return !hung_up || answers->size() >= count;
}
