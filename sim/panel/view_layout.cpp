#include "sim/panel/view_layout.h"

#include <SDL2/SDL_keycode.h>

#include <algorithm>

#include "platform/identity.h"

namespace {

constexpr int32_t kKeyRow = 36;  // height of the key row at scale 1
constexpr int32_t kKeyGap = 6;
constexpr int32_t kStatusColumn = 28;  // width of the alarm column at scale 1
constexpr int32_t kLamp = 20;
constexpr int32_t kStoppedBand = 28;  // height of the stopped band at scale 1
// The smallest common laptop screen, less a title bar and a desktop panel.
constexpr int32_t kScreenW = 1366;
constexpr int32_t kScreenH = 768 - 64;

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
    l.stopped = ViewRect{0, (panel_height - kStoppedBand) / 2 * l.scale, panel_width * l.scale,
                         kStoppedBand * l.scale};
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

bool view_is_shot_key(int32_t keycode) {
    return keycode == SDLK_F12 || keycode == SDLK_s;
}

int32_t view_default_scale(int32_t panel_width, int32_t panel_height) {
    int32_t scale = 1;
    for (int32_t s = 2; s <= 8; ++s) {
        const ViewLayout l = view_layout(panel_width, panel_height, s);
        if (l.window_w > kScreenW || l.window_h > kScreenH) break;
        scale = s;
    }
    return scale;
}

std::string view_title(const std::string& root, uint32_t product, bool stopped) {
    // The platforms by the product id the root's identity file holds.
    const char* platform = product == PRODUCT_ID_TOUCH ? "Teldo700" : "Teldo355";
    return "helmsim view: " + root + " - helmdisplay " +
           (stopped ? "stopped, its last picture - " : "") + platform + " (product " +
           std::to_string(product) + ")";
}
