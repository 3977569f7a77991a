// Preloaded into helmdisplay inside the kernel test VM, beside libvm_uname.
//
// The display arms its 3 s watchdog first thing in its start-up and kicks it next once the
// start-up is done; on the board that comes well inside the timeout, under an emulated CPU
// (and on a busy host) it can take several times as long. This gives the driver the start-up
// margin the checks worked out from the CPU speed they measured in place of the display's own
// timeout, and passes that on at the display's first kick after the arming one, the first its
// start-up can be expected to reach; from then on the board's 3 s apply, to every main-loop
// turn and to the reset after SIGSTOP.
//
// It also measures what it holds back for: the gap from the arming kick to the next one (the
// start-up) and the longest gap between two later kicks, written to VM_WATCHDOG_LOG.
//
// VM_WATCHDOG_HOLD  the start-up margin in seconds (unset: every call passes through as it is)
// VM_WATCHDOG_LOG   a file for the figures, rewritten when one changes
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

struct Record {
    IoctlFn real = nullptr;
    int hold_seconds = 0;  // the start-up margin; 0 passes the display's timeout at once
    bool held = false;     // the display's timeout is waiting for its second kick
    int held_seconds = 0;
    unsigned kicks = 0;
    double opened_s = -1;  // the first watchdog call: the display's watchdog_open
    double last_kick_s = -1;
    double startup_gap_s = -1;  // arming kick to the next
    double longest_gap_s = 0;   // between two kicks after that
    unsigned longest_after = 0;
    double armed_s = -1;  // when the display's own timeout reached the driver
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
    const int n = std::snprintf(
        text, sizeof text,
        "kicks %u\nstartup-gap %.3f\nlongest-loop-gap %.3f after kick %u\narmed %.3f\n"
        "timeout %d margin %d\n",
        g.kicks, g.startup_gap_s, g.longest_gap_s, g.longest_after,
        g.armed_s < 0 ? -1.0 : g.armed_s - g.opened_s, g.held_seconds, g.hold_seconds);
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
        const char* hold = std::getenv("VM_WATCHDOG_HOLD");
        g.hold_seconds = hold != nullptr ? std::atoi(hold) : 0;
    }
    if (request != WDIOC_SETTIMEOUT && request != WDIOC_KEEPALIVE && request != WDIOC_SETOPTIONS)
        return g.real(fd, request, arg);

    const double t = now_s();
    if (g.opened_s < 0) g.opened_s = t;
    if (request == WDIOC_SETTIMEOUT && g.hold_seconds > 0 && g.kicks < 2) {
        // The driver may keep the timeout of an earlier open: it gets the margin now.
        g.held = true;
        g.held_seconds = *static_cast<int*>(arg);
        int margin = g.hold_seconds;
        const int result = g.real(fd, request, &margin);
        write_log();
        return result;
    }
    if (request == WDIOC_SETTIMEOUT) g.held_seconds = *static_cast<int*>(arg);
    const int result = g.real(fd, request, arg);
    if (request != WDIOC_KEEPALIVE) return result;

    ++g.kicks;
    bool changed = false;
    if (g.kicks == 2) {
        g.startup_gap_s = t - g.last_kick_s;
        changed = true;
        if (g.held) {
            int seconds = g.held_seconds;
            g.real(fd, WDIOC_SETTIMEOUT, &seconds);
            g.held = false;
        }
        g.armed_s = t;
    } else if (g.kicks > 2 && t - g.last_kick_s > g.longest_gap_s) {
        g.longest_gap_s = t - g.last_kick_s;
        g.longest_after = g.kicks - 1;
        changed = true;
    }
    if (g.kicks == 1 && g.hold_seconds == 0) g.armed_s = g.opened_s;
    g.last_kick_s = t;
    if (changed || g.kicks == 1) write_log();
    return result;
}
