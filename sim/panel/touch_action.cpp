#include "sim/panel/touch_action.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "display/touch_pipe.h"
#include "sim/panel/panel_sim.h"
#include "sim/sim_util.h"

namespace {

constexpr uint32_t kMaxHoldMs = 60000;
constexpr uint32_t kMaxCoordinate = 9999;
// The display takes one sample per frame; a busy machine may hold it back for a while.
constexpr int kTakeTimeoutMs = 10000;
// The poll that took the sample starts a frame step; two presents later that step has run.
constexpr uint32_t kFramesToSee = 2;
constexpr int kFrameTimeoutMs = 3000;

// Opens the touchscreen for writing; -1 with a message when that cannot be.
int open_device(const std::string& root) {
    const std::string path = touch_action_device(root);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
        std::fprintf(stderr,
                     "helmsim: %s is not a simulated touchscreen (a root of the touch platform: "
                     "helmsim root DIR --product 256)\n",
                     path.c_str());
        return -1;
    }
    // Without blocking, the open fails (ENXIO) unless a display holds the reading end.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "helmsim: no display reads the touchscreen under %s (%s)\n",
                     root.c_str(), std::strerror(errno));
    }
    return fd;
}

bool write_sample(int fd, int32_t x, int32_t y, uint32_t pressure) {
    const TouchPipeSample s{x, y, pressure};
    return write(fd, &s, sizeof s) == static_cast<ssize_t>(sizeof s);
}

// Until the display has read everything written and then run a whole frame step.
bool taken(int fd, const std::string& root) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTakeTimeoutMs);
    for (;;) {
        int waiting = 0;
        if (ioctl(fd, FIONREAD, &waiting) != 0) return false;
        if (waiting == 0) break;
        if (std::chrono::steady_clock::now() >= until) {
            std::fprintf(stderr, "helmsim: the display under %s takes no touch samples\n",
                         root.c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (panel_sim_wait_frames((root + "/dev/fb0").c_str(), kFramesToSee, kFrameTimeoutMs))
        return true;
    std::fprintf(stderr, "helmsim: no display presents frames under %s (helmsim run)\n",
                 root.c_str());
    return false;
}

bool send_and_wait(int fd, const std::string& root, const TouchAction& a, uint32_t pressure) {
    if (!write_sample(fd, a.x, a.y, pressure)) {
        std::fprintf(stderr, "helmsim: cannot write to the touchscreen under %s (%s)\n",
                     root.c_str(), std::strerror(errno));
        return false;
    }
    return taken(fd, root);
}

}  // namespace

bool touch_action_parse(int argc, char* const* argv, TouchAction* out) {
    if (argc < 3) return false;
    uint32_t x = 0, y = 0;
    if (!sim_parse_u32(argv[0], &x) || !sim_parse_u32(argv[1], &y) || x > kMaxCoordinate ||
        y > kMaxCoordinate) {
        return false;
    }
    TouchAction a;
    a.x = static_cast<int32_t>(x);
    a.y = static_cast<int32_t>(y);
    const std::string verb = argv[2];
    if (verb == "hold") {
        if (argc != 4 || !sim_parse_u32(argv[3], &a.hold_ms) || a.hold_ms > kMaxHoldMs)
            return false;
        a.verb = TouchVerb::HOLD;
    } else if (argc != 3) {
        return false;
    } else if (verb == "down") {
        a.verb = TouchVerb::DOWN;
    } else if (verb == "up") {
        a.verb = TouchVerb::UP;
    } else if (verb == "tap") {
        a.verb = TouchVerb::TAP;
    } else {
        return false;
    }
    *out = a;
    return true;
}

std::string touch_action_device(const std::string& root) {
    return root + "/dev/input/event0";
}

bool touch_action_run(const std::string& root, const TouchAction& a) {
    const int fd = open_device(root);
    if (fd < 0) return false;
    bool ok = true;
    switch (a.verb) {
        case TouchVerb::DOWN:
            ok = send_and_wait(fd, root, a, TOUCH_PIPE_PRESSED);
            break;
        case TouchVerb::UP:
            ok = send_and_wait(fd, root, a, 0);
            break;
        case TouchVerb::TAP:
        case TouchVerb::HOLD:
            ok = send_and_wait(fd, root, a, TOUCH_PIPE_PRESSED);
            // The hold is timed from the frame step that saw the press, so the display
            // measures at least hold_ms between press and release.
            if (ok && a.verb == TouchVerb::HOLD)
                std::this_thread::sleep_for(std::chrono::milliseconds(a.hold_ms));
            // Lifted whatever happened, so that a failed tap leaves no finger on the glass.
            ok = send_and_wait(fd, root, a, 0) && ok;
            break;
    }
    close(fd);
    return ok;
}

bool touch_action_send(const std::string& root, int32_t x, int32_t y, uint32_t pressure) {
    const int fd = open(touch_action_device(root).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write_sample(fd, x, y, pressure);
    close(fd);
    return ok;
}
