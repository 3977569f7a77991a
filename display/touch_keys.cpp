#include "display/touch_keys.h"

#include "display/keys.h"

namespace {

// The finger holding key n is still on it: within its slot, the drift allowed on every side.
bool still_on(const TouchKeyArea& area, int32_t key, int32_t x, int32_t y) {
    const int32_t left = (key - 1) * area.width / KEYS_COUNT - TOUCH_KEYS_SLIDE;
    const int32_t right = key * area.width / KEYS_COUNT - 1 + TOUCH_KEYS_SLIDE;
    const int32_t top = area.height - area.bar_rows - TOUCH_KEYS_MARGIN - TOUCH_KEYS_SLIDE;
    const int32_t bottom = area.height - 1 + TOUCH_KEYS_SLIDE;
    return area.bar_rows > 0 && x >= left && x <= right && y >= top && y <= bottom;
}

}  // namespace

int32_t touch_keys_slot(const TouchKeyArea& area, int32_t x, int32_t y) {
    if (area.width <= 0 || area.bar_rows <= 0) return 0;
    if (x < 0 || x >= area.width || y >= area.height) return 0;
    if (y < area.height - area.bar_rows - TOUCH_KEYS_MARGIN) return 0;
    // The fifths the key bar draws its keys in: slot n starts at (n - 1) * width / 5.
    return x * KEYS_COUNT / area.width + 1;
}

uint32_t touch_keys_step(TouchKeys* keys, const touch_sample& sample, const TouchKeyArea& area) {
    if (sample.state != TOUCH_PRESSED) {
        *keys = TouchKeys{};
        return 0;
    }
    if (!keys->down) {
        keys->down = true;
        keys->key = touch_keys_slot(area, sample.x, sample.y);
    } else if (keys->key != 0 && !still_on(area, keys->key, sample.x, sample.y)) {
        keys->key = 0;
    }
    return keys->key != 0 ? 1u << (keys->key - 1) : 0;
}
