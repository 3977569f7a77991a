/*
 * Runs the board model on one thread, between a pty or serial line and an optional control socket.
 * Each pass of the loop feeds received bytes to the model, serves a waiting control client, ticks
 * the model and sends what it queued. The lock guards the model only and is released before the
 * tap and the writes. The start functions prepare line and model before the thread exists, and
 * stopping joins the thread before the descriptors are closed.
 */
#include "sim/board/ioboard_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "sim/board/ioboard_sim_pty.h"

namespace {

constexpr int kTickMs = 5;
// A UART that nobody reads overruns; so does the simulated one beyond this.
constexpr size_t kMaxPending = 64 * 1024;

// Only board is guarded by lock. The thread reads pty and listener without it, which works because
// they are set before it starts and changed after it is joined.
struct Sim {
    std::mutex lock;
    SimBoard board;
    SimPty pty;
    int listener = -1;
    std::string socket_path;
    std::thread thread;
    std::atomic<bool> stop{false};
    bool running = false;
};

Sim g;

uint32_t now_ms() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool make_address(const std::string& path, sockaddr_un* a) {
    *a = sockaddr_un{};
    a->sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so one exactly as long as sun_path is refused.
    if (path.size() >= sizeof a->sun_path) return false;
    std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
    return true;
}

void serve_control(int listener) {
    const int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string line;
    char buf[256];
    pollfd p{c, POLLIN, 0};
    // This runs on the board's thread, so the board pauses while a client is served; each wait for
    // more bytes lasts at most 500 ms.
    while (line.find('\n') == std::string::npos && poll(&p, 1, 500) > 0) {
        const ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    // Without a newline find returns npos and the whole text is kept, so a request ended by
    // closing the connection still runs.
    line = line.substr(0, line.find('\n'));
    const std::string answer = ioboard_sim_control(line) + "\n";
    const ssize_t w = write(c, answer.data(), answer.size());
    (void)w;
    close(c);
}

// Atomic because the tap may be set by one thread while the board's thread loads it.
std::atomic<IoboardSimTap> g_tap{nullptr};

void run() {
    uint8_t buf[4096];
    while (!g.stop.load()) {
        pollfd p[2] = {{g.pty.master, POLLIN, 0}, {g.listener, POLLIN, 0}};
        // The timeout keeps the model ticking on an idle line. Without a listener only the first
        // entry is polled.
        const int n = poll(p, g.listener >= 0 ? 2 : 1, kTickMs);
        if (n > 0 && (p[0].revents & POLLIN) != 0) {
            const ssize_t got = read(g.pty.master, buf, sizeof buf);
            if (got > 0) {
                std::lock_guard<std::mutex> hold(g.lock);
                ioboard_sim_board_input(&g.board, buf, static_cast<size_t>(got), now_ms());
            }
        }
        // Must be called without the lock: the control call takes it itself, and a std::mutex
        // cannot be locked twice by one thread.
        if (n > 0 && g.listener >= 0 && (p[1].revents & POLLIN) != 0) serve_control(g.listener);
        std::string out;
        {
            std::lock_guard<std::mutex> hold(g.lock);
            ioboard_sim_board_tick(&g.board, now_ms());
            // Swapping empties the model's queue in one step, so the slow write below needs no
            // lock.
            out.swap(g.board.out);
        }
        if (const IoboardSimTap tap = g_tap.load(); tap != nullptr && !out.empty())
            tap(out.data(), out.size());
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t w = write(g.pty.master, out.data() + done, out.size() - done);
            // The master is non-blocking, so a full line ends the loop here and the rest waits for
            // the next pass.
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
        if (done < out.size()) {
            std::lock_guard<std::mutex> hold(g.lock);
            // Unsent bytes go ahead of anything queued since, to keep the order. Past the limit
            // the whole backlog is dropped, not just its oldest part.
            const std::string rest = out.substr(done) + g.board.out;
            g.board.out = rest.size() > kMaxPending ? std::string() : rest;
        }
    }
}

}  // namespace

bool ioboard_sim_start(const std::string& link_path, const SimBoardConfig& config,
                       const std::string& control_socket) {
    if (g.running) ioboard_sim_stop();
    if (!ioboard_sim_pty_open(&g.pty, link_path)) {
        std::fprintf(stderr, "helmsim: I/O board pty at %s: %s\n", link_path.c_str(),
                     std::strerror(errno));
        return false;
    }
    fcntl(g.pty.master, F_SETFL, fcntl(g.pty.master, F_GETFL) | O_NONBLOCK);
    ioboard_sim_board_init(&g.board, config);
    if (!control_socket.empty()) {
        sockaddr_un a{};
        // With a non-blocking listener, accept returns at once if the client has gone since poll
        // reported it.
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // A socket file left by an earlier run would make bind fail.
        unlink(control_socket.c_str());
        if (s < 0 || !make_address(control_socket, &a) ||
            bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0) {
            std::fprintf(stderr, "helmsim: I/O board control socket %s: %s\n",
                         control_socket.c_str(), std::strerror(errno));
            if (s >= 0) close(s);
            // The pty must be closed here, since running is still false and ioboard_sim_stop would
            // do nothing.
            ioboard_sim_pty_close(&g.pty);
            return false;
        }
        g.listener = s;
        g.socket_path = control_socket;
    }
    g.stop.store(false);
    g.thread = std::thread(run);
    g.running = true;
    return true;
}

bool ioboard_sim_start_on_line(const std::string& device, const SimBoardConfig& config) {
    if (g.running) ioboard_sim_stop();
    // O_NOCTTY keeps the line from becoming the controlling terminal; O_NONBLOCK keeps open from
    // waiting for a carrier and later writes from stalling the loop.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    if (fd < 0 || tcgetattr(fd, &t) != 0) {
        std::fprintf(stderr, "helmsim: I/O board line %s: %s\n", device.c_str(),
                     std::strerror(errno));
        if (fd >= 0) close(fd);
        return false;
    }
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &t);
    tcflush(fd, TCIOFLUSH);
    g.pty = SimPty{};
    // The serial line takes the place of the pty master, so the loop and the stop function serve
    // both cases.
    g.pty.master = fd;
    ioboard_sim_board_init(&g.board, config);
    g.stop.store(false);
    g.thread = std::thread(run);
    g.running = true;
    return true;
}

void ioboard_sim_stop() {
    if (!g.running) return;
    g.stop.store(true);
    // The thread still polls the descriptors until it ends, so they may be closed only after the
    // join.
    g.thread.join();
    if (g.listener >= 0) {
        close(g.listener);
        unlink(g.socket_path.c_str());
        g.listener = -1;
    }
    ioboard_sim_pty_close(&g.pty);
    g.running = false;
}

bool ioboard_sim_running() {
    return g.running;
}

std::string ioboard_sim_control(const std::string& line) {
    std::lock_guard<std::mutex> hold(g.lock);
    return ioboard_sim_board_control(&g.board, line);
}

void ioboard_sim_set_tap(IoboardSimTap tap) {
    g_tap.store(tap);
}

SimBoardStats ioboard_sim_stats() {
    std::lock_guard<std::mutex> hold(g.lock);
    return g.board.stats;
}

std::string ioboard_sim_send_control(const std::string& socket_path, const std::string& line) {
    sockaddr_un a{};
    if (!make_address(socket_path, &a)) return "error: socket path too long";
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // The error text is copied before close, which may change errno.
        const std::string why = std::strerror(errno);
        if (s >= 0) close(s);
        return "error: no simulated I/O board at " + socket_path + " (" + why + ")";
    }
    const std::string request = line + "\n";
    const ssize_t w = write(s, request.data(), request.size());
    (void)w;
    std::string answer;
    char buf[512];
    pollfd p{s, POLLIN, 0};
    // The answer ends when the board closes the connection; a silence of 2000 ms also ends the
    // wait.
    while (poll(&p, 1, 2000) > 0) {
        const ssize_t n = read(s, buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
    }
    close(s);
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer.empty() ? "error: no answer" : answer;
}
