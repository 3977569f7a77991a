/*
 * Turns touchscreen samples into a latched finger state, press and release counts and a key mask,
 * all in one unlocked record. Each poll takes at most one sample from the source, falls back on
 * the last one when none waits, and passes the result to the key logic. The getters return what
 * the last poll left, so polling must go on for them to change.
 */
#include "display/touch.h"

#include <cstdlib>

#include "display/touch_keys.h"
#include "display/touch_source.h"
#include "os/root.h"
#include "platform/identity.h"

namespace {

constexpr const char* kDefaultDevice = "/dev/input/event0";

struct Touch {
    bool tslib = false;  // the platform reads a touchscreen (tslib on the board)
    TouchSource source;
    touch_sample last{0, 0, TOUCH_NONE};
    touch_record seen{TOUCH_NONE, 0, 0, 0, 0};
    TouchKeyArea area{0, 0, 0};
    TouchKeys keys;
    uint32_t key_mask = 0;
};

Touch g_touch;

}  // namespace

void touch_open() {
    // Closing first lets a repeated open release the earlier device; the record of presses and the
    // key area survive it.
    touch_source_close(&g_touch.source);
    g_touch.keys = TouchKeys{};
    g_touch.key_mask = 0;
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
    touch_source_open(&g_touch.source, path);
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
        sample->state = TOUCH_NONE;
        return;
    }
    int32_t x = 0, y = 0;
    uint32_t pressure = 0;
    // With no new sample the stored state stands, so a resting finger stays pressed.
    if (touch_source_read(&g_touch.source, &x, &y, &pressure) == 1)
        touch_store_sample(x, y, pressure);
    *sample = g_touch.last;
}

void touch_poll() {
    if (!platform_has_touch()) return;
    touch_sample s{};
    touch_read(&s);
    // Runs before the unchanged-state return, since a finger can slide off its key while still
    // pressed.
    g_touch.key_mask = touch_keys_step(&g_touch.keys, s, g_touch.area);
    if (s.state == g_touch.seen.state) return;
    g_touch.seen.state = s.state;
    // Only the change counts: pressed at x 10, then x 60, then lifted gives one press at 10 and
    // one release.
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

// A finger already down when the bar appears gets no key until set down again; hiding the bar
// drops a held key at the next poll.
void touch_set_key_area(int32_t width, int32_t height, int32_t bar_rows) {
    g_touch.area = TouchKeyArea{width, height, bar_rows};
}

uint32_t touch_key_mask() {
    return g_touch.key_mask;
}
