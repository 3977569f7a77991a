// Preloaded into helmdisplay inside the kernel test VM, beside libvm_uname.
//
// The display arms its 3 s watchdog first thing in its start-up, kicks it next once the
// start-up is done and then once every main-loop turn. On the board the start-up and every
// turn come well inside the timeout; under an emulated CPU on a busy host each takes many times
// as long (a turn was seen to take 2.2 s at a load of 40 on 15 cores). So until the checks ask
// for the board's timeout, the driver gets the margin they worked out from the CPU speed they
// measured in place of the display's own timeout. Once /tmp/watchdog-board exists, the next
// kick passes the display's own timeout on, for the check that softdog resets the VM after
// SIGSTOP.
//
// It also measures what the margin is for: the gap from the arming kick to the next one (the
// start-up) and the longest gap between two later kicks, written to VM_WATCHDOG_LOG.
//
// VM_WATCHDOG_MARGIN  the margin in seconds (unset: every call passes through as it is)
// VM_WATCHDOG_LOG     a file for the figures, rewritten when one changes
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/watchdog.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

using IoctlFn = int (*)(int, unsigned long, void*);

constexpr const char* kBoardTimeoutFile = "/tmp/watchdog-board";

struct Record {
    IoctlFn real = nullptr;
    int margin_s = 0;       // given to the driver instead of the display's timeout; 0: none
    int own_timeout_s = 0;  // the display's own, held back while the margin stands
    bool held = false;
    bool board = false;  // the display's own timeout has reached the driver
    unsigned kicks = 0;
    double last_kick_s = -1;
    double startup_gap_s = -1;  // arming kick to the next
    double longest_gap_s = 0;   // between two kicks after that
    unsigned longest_after = 0;
};

Record g;

double now_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void write_log() {
    const char* path = std::getenv("VM_WATCHDOG_LOG");
    if (path == nullptr) return;
    char text[512];
    const int n = std::snprintf(text, sizeof text,
                                "startup-gap %.3f\nlongest-loop-gap %.3f after kick %u\n"
                                "timeout %d margin %d board %d\n",
                                g.startup_gap_s, g.longest_gap_s, g.longest_after, g.own_timeout_s,
                                g.margin_s, g.board ? 1 : 0);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (n > 0) {
        const ssize_t w = write(fd, text, static_cast<size_t>(n));
        (void)w;
    }
    close(fd);
}

}  // namespace

// glibc declares ioctl(int, unsigned long, ...); one pointer argument is all any caller of
// this program passes.
extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (g.real == nullptr) {
        g.real = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
        const char* margin = std::getenv("VM_WATCHDOG_MARGIN");
        g.margin_s = margin != nullptr ? std::atoi(margin) : 0;
    }
    if (request != WDIOC_SETTIMEOUT && request != WDIOC_KEEPALIVE && request != WDIOC_SETOPTIONS)
        return g.real(fd, request, arg);

    if (request == WDIOC_SETTIMEOUT) {
        g.own_timeout_s = *static_cast<int*>(arg);
        if (g.margin_s > 0 && !g.board) {
            // The driver may keep the timeout of an earlier open: it gets the margin now.
            g.held = true;
            int margin = g.margin_s;
            const int result = g.real(fd, request, &margin);
            write_log();
            return result;
        }
        return g.real(fd, request, arg);
    }
    const int result = g.real(fd, request, arg);
    if (request != WDIOC_KEEPALIVE) return result;

    const double t = now_s();
    ++g.kicks;
    bool changed = false;
    if (g.kicks == 2) {
        g.startup_gap_s = t - g.last_kick_s;
        changed = true;
    } else if (g.kicks > 2 && t - g.last_kick_s > g.longest_gap_s) {
        g.longest_gap_s = t - g.last_kick_s;
        g.longest_after = g.kicks - 1;
        changed = true;
    }
    if (g.held && access(kBoardTimeoutFile, F_OK) == 0) {
        int seconds = g.own_timeout_s;
        g.real(fd, WDIOC_SETTIMEOUT, &seconds);
        g.held = false;
        g.board = true;
        changed = true;
    }
    g.last_kick_s = t;
    if (changed) write_log();
    return result;
}
