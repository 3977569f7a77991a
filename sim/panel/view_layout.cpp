#include "sim/panel/view_layout.h"

#include <SDL2/SDL_keycode.h>

#include <algorithm>

namespace {

constexpr int32_t kKeyRow = 36;  // height of the key row at scale 1
constexpr int32_t kKeyGap = 6;
constexpr int32_t kStatusColumn = 28;  // width of the alarm column at scale 1
constexpr int32_t kLamp = 20;

}  // namespace

ViewLayout view_layout(int32_t panel_width, int32_t panel_height, int32_t scale) {
    ViewLayout l{};
    l.scale = std::clamp(scale, 1, 8);
    l.panel_w = panel_width;
    l.panel_h = panel_height;
    // The touch platform is worked on its screen; only the keypad panel has front keys.
    l.keys = panel_width == 800 && panel_height == 480 ? 0 : 5;
    l.window_w = (panel_width + kStatusColumn) * l.scale;
    const int32_t lamp_x = (panel_width + (kStatusColumn - kLamp) / 2) * l.scale;
    l.buzzer = ViewRect{lamp_x, 8 * l.scale, kLamp * l.scale, kLamp * l.scale};
    l.output2 = ViewRect{lamp_x, (16 + kLamp) * l.scale, kLamp * l.scale, kLamp * l.scale};
    l.window_h = panel_height * l.scale + (l.keys != 0 ? kKeyRow * l.scale : 0);
    for (int32_t i = 0; i < l.keys; ++i) {
        // Key i sits under the i-th fifth of the panel, where the soft-key bar shows its label.
        const int32_t x0 = panel_width * i / 5 * l.scale, x1 = panel_width * (i + 1) / 5 * l.scale;
        l.key[i] = ViewRect{x0 + kKeyGap * l.scale, panel_height * l.scale + kKeyGap * l.scale,
                            x1 - x0 - 2 * kKeyGap * l.scale, (kKeyRow - 2 * kKeyGap) * l.scale};
    }
    return l;
}

int32_t view_key_at(const ViewLayout& layout, int32_t x, int32_t y) {
    for (int32_t i = 0; i < layout.keys; ++i) {
        const ViewRect& r = layout.key[i];
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return i + 1;
    }
    return 0;
}

int32_t view_key_for_keycode(int32_t keycode) {
    if (keycode >= SDLK_1 && keycode <= SDLK_5) return keycode - SDLK_1 + 1;
    if (keycode >= SDLK_F1 && keycode <= SDLK_F5) return keycode - SDLK_F1 + 1;
    return 0;
}
