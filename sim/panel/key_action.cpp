#include "sim/panel/key_action.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "display/keys.h"
#include "sim/panel/panel_sim.h"
#include "sim/sim_util.h"

namespace {

constexpr uint32_t kMaxHoldMs = 60000;
// One frame step reads the keys between two presents: two presents after a change, a whole
// step has run with it.
constexpr uint32_t kFramesToSee = 2;
constexpr int kFrameTimeoutMs = 3000;

// The display reads the value file while this runs: a new file renamed over the old one means
// it sees either the old or the new level, never an empty file (which would read as pressed).
bool replace_file(const std::string& path, const char* text) {
    const std::string tmp = path + ".helmsim";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const size_t len = std::strlen(text);
    const bool written = write(fd, text, len) == static_cast<ssize_t>(len);
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool set_key(const std::string& root, int key, bool down) {
    const std::string dir =
        root + "/sys/class/gpio/gpio" + std::to_string(KEYS_GPIO_LINES[key - 1]);
    if (!sim_is_dir(dir)) {
        std::fprintf(stderr, "helmsim: %s is missing (is %s a device root?)\n", dir.c_str(),
                     root.c_str());
        return false;
    }
    const std::string value = dir + "/value";
    // The keys are active low.
    if (!replace_file(value, down ? "0" : "1")) {
        std::fprintf(stderr, "helmsim: cannot write %s (%s)\n", value.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

bool seen(const std::string& root) {
    if (panel_sim_wait_frames((root + "/dev/fb0").c_str(), kFramesToSee, kFrameTimeoutMs)) {
        return true;
    }
    std::fprintf(stderr, "helmsim: no display presents frames under %s (helmsim run)\n",
                 root.c_str());
    return false;
}

}  // namespace

bool key_action_parse(int argc, char* const* argv, KeyAction* out) {
    if (argc < 2) return false;
    uint32_t key = 0;
    if (!sim_parse_u32(argv[0], &key) || key < 1 || key > 5) return false;
    KeyAction a;
    a.key = static_cast<int>(key);
    const std::string verb = argv[1];
    if (verb == "hold") {
        if (argc != 3 || !sim_parse_u32(argv[2], &a.hold_ms) || a.hold_ms > kMaxHoldMs) {
            return false;
        }
        a.verb = KeyVerb::HOLD;
    } else if (argc != 2) {
        return false;
    } else if (verb == "down") {
        a.verb = KeyVerb::DOWN;
    } else if (verb == "up") {
        a.verb = KeyVerb::UP;
    } else if (verb == "tap") {
        a.verb = KeyVerb::TAP;
    } else {
        return false;
    }
    *out = a;
    return true;
}

bool key_action_run(const std::string& root, const KeyAction& a) {
    switch (a.verb) {
        case KeyVerb::DOWN:
            return set_key(root, a.key, true);
        case KeyVerb::UP:
            return set_key(root, a.key, false);
        case KeyVerb::TAP:
        case KeyVerb::HOLD:
            break;
    }
    if (!set_key(root, a.key, true)) return false;
    bool ok = seen(root);
    // The hold is timed from the frame that saw the press, so the display measures at least
    // hold_ms between the edges.
    if (ok && a.verb == KeyVerb::HOLD) {
        std::this_thread::sleep_for(std::chrono::milliseconds(a.hold_ms));
    }
    // Released whatever happened, so that a failed tap leaves no key down.
    ok = set_key(root, a.key, false) && ok;
    return ok && seen(root);
}
