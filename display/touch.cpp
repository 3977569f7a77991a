/*
 * Turns tslib samples into a latest touch state and a running record of presses and releases.
 * touch_read pulls one sample through touch_store_sample into that state, and touch_poll compares
 * the result with what it saw last and counts the changes. Both rely on g_touch, which touch_open
 * has to set up first; until then a read reports TOUCH_NONE.
 */
#include "display/touch.h"

#include <tslib.h>

#include <cstdio>
#include <cstdlib>

#include "os/root.h"
#include "platform/identity.h"

namespace {

constexpr const char* kDefaultDevice = "/dev/input/event0";

struct Touch {
    bool tslib = false;
    tsdev* handle = nullptr;
    touch_sample last{0, 0, TOUCH_NONE};
    touch_record seen{TOUCH_NONE, 0, 0, 0, 0};
};

Touch g_touch;

}  // namespace

void touch_open() {
    // The platform record has a touch controller exactly on the touch product.
    if (!platform_has_touch()) {
        g_touch.tslib = false;
        return;
    }
    g_touch.tslib = true;
    g_touch.last = touch_sample{0, 0, TOUCH_NONE};
    const char* device = std::getenv("TSLIB_TSDEVICE");
    if (device == nullptr) device = kDefaultDevice;
    char path[4096];
    if (!root_path(device, path, sizeof path)) path[0] = '\0';
    g_touch.handle = ts_open(path, 1);
    if (g_touch.handle == nullptr) {
        std::perror("ts_open");
        return;
    }
    if (ts_config(g_touch.handle) != 0) std::perror("ts_config");
}

void touch_store_sample(int32_t x, int32_t y, uint32_t pressure) {
    if (pressure == 0) {
        g_touch.last.state = TOUCH_RELEASED;
        return;
    }
    g_touch.last = touch_sample{x, y, TOUCH_PRESSED};
}

void touch_read(touch_sample* sample) {
    if (!g_touch.tslib) {
        // Just the state is written here, so x and y keep whatever the caller had in them.
        sample->state = TOUCH_NONE;
        return;
    }
    if (g_touch.handle != nullptr) {
        ts_sample s{};
        // A result other than 1 means no new sample, so the previous state stands.
        if (ts_read(g_touch.handle, &s, 1) == 1) touch_store_sample(s.x, s.y, s.pressure);
    }
    *sample = g_touch.last;
}

void touch_poll() {
    if (!platform_has_touch()) return;
    touch_sample s{};
    touch_read(&s);
    // Counts edges, not samples: pressed, pressed, released gives one press and one release, and a
    // drag keeps the position where it began.
    if (s.state == g_touch.seen.state) return;
    g_touch.seen.state = s.state;
    if (s.state == TOUCH_PRESSED) {
        g_touch.seen.press_x = s.x;
        g_touch.seen.press_y = s.y;
        ++g_touch.seen.presses;
    } else if (s.state == TOUCH_RELEASED) {
        ++g_touch.seen.releases;
    }
}

void touch_get_record(touch_record* out) {
    *out = g_touch.seen;
}
