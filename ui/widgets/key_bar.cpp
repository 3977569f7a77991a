/*
 * Turns the mask of keys held down into page actions and paints the row of key images under the
 * page. Each step moves the keys through idle, pressed and held, and runs the page's handlers on
 * those transitions. The functions share g_bar: a page fills it again after each clear, and image
 * changes only mark it dirty until the next step draws them. Key states outlast a clear, so a key
 * still down across a page change is not taken for a new press.
 */
#include "ui/widgets/key_bar.h"

#include <algorithm>
#include <array>

#include "display/keys.h"
#include "display/touch.h"
#include "gfx/bitmaps.h"
#include "gfx/canvas.h"
#include "os/clock.h"
#include "platform/buzzer.h"
#include "storage/settings.h"
#include "ui/page.h"

namespace {

struct Key {
    int32_t state = KEY_IDLE;
    // Time of the press at first; once the hold action has fired, the time of its last firing,
    // from which the repeat period counts.
    uint32_t press_ms = 0;
    uint32_t hold_ms = 0;
    uint32_t repeat_ms = 0;
    KeyHandler on_release = nullptr;
    KeyHandler on_hold = nullptr;
    const gfx_image* normal = nullptr;
    const gfx_image* pressed = nullptr;
};

struct KeyBar {
    std::array<Key, KEY_BAR_KEYS> keys{};
    bool enabled = false;
    int32_t height = KEY_BAR_HEIGHT;
    bool dirty = false;
    uint32_t last_mask = 0;
    uint32_t last_change_ms = 0;
    bool swallow = false;
    KeyBeep beep = nullptr;
};

KeyBar g_bar;

// The key images' artwork: 64 x 25 on the keypad panel, drawn larger on the touch panel.
constexpr int32_t kKeyArtWidth = 64;

// Maps keys 1..5 to indices 0..4; any other number gives null, which callers must check.
Key* key_at(int32_t key) {
    if (key < 1 || key > KEY_BAR_KEYS) return nullptr;
    return &g_bar.keys[static_cast<size_t>(key - 1)];
}

// The flag is read at each call, so a handler that sets it also mutes the keys handled after it in
// the same step.
void call(KeyHandler handler) {
    if (handler != nullptr && !g_bar.swallow) handler();
}

// The width of the key images this panel draws (its set's, gfx_panel_image).
int32_t image_width() {
    return static_cast<int32_t>(gfx_image_width(gfx_panel_image(gfx_img_key_blank)));
}

// Each key keeps the left edge of its fifth of the width; on a panel wider than five key
// images the image sits in the middle of its fifth, so that it stays over its key.
void draw_bar(uint32_t mask) {
    const int32_t w = gfx_width();
    const int32_t h = gfx_height();
    if (w <= 0) return;
    // Blacks out the whole band first, so a key without an image leaves nothing of the previous
    // page's picture.
    gfx_fill_rect(-1, 0, h, w - 1, h + g_bar.height - 1, 0x0000, 100, GFX_LAYER_FOREGROUND);
    for (int32_t n = 1; n <= KEY_BAR_KEYS; ++n) {
        const Key& k = g_bar.keys[static_cast<size_t>(n - 1)];
        const bool down = (mask & (1u << (n - 1))) != 0;
        // Follows the mask, not the key state, so a key looks pressed even while its handlers are
        // swallowed. Without a pressed image the normal one stays.
        const gfx_image* image = down && k.pressed != nullptr ? k.pressed : k.normal;
        if (image == nullptr) continue;
        image = gfx_panel_image(image);
        gfx_draw_image(-1, key_bar_image_x(n), h, image, 100, 0, GFX_LAYER_FOREGROUND);
    }
}

}  // namespace

void key_bar_init() {
    page_hook_add(PAGE_HOOK_FRAME_START, key_bar_frame);
    page_hook_add(PAGE_HOOK_ENTERED, key_bar_swallow);
    page_hook_add(PAGE_HOOK_BEFORE_DRAW, key_bar_clear);
}

void key_bar_clear() {
    for (Key& k : g_bar.keys) {
        // state and press_ms are left alone: a hold delay set afterwards for a key still down
        // counts from the original press.
        k.hold_ms = k.repeat_ms = 0;
        k.on_release = k.on_hold = nullptr;
        k.normal = k.pressed = nullptr;
    }
    g_bar.dirty = true;
}

void key_bar_set_images(int32_t key, const gfx_image* normal, const gfx_image* pressed) {
    Key* k = key_at(key);
    if (k == nullptr) return;
    k->normal = normal;
    k->pressed = pressed;
    g_bar.dirty = true;
}

void key_bar_on_release(int32_t key, KeyHandler handler) {
    if (Key* k = key_at(key)) k->on_release = handler;
}

void key_bar_on_hold(int32_t key, KeyHandler handler, uint32_t hold_ms, uint32_t repeat_ms) {
    Key* k = key_at(key);
    if (k == nullptr) return;
    k->on_hold = handler;
    k->hold_ms = hold_ms;
    k->repeat_ms = repeat_ms;
}

void key_bar_enable(int32_t height) {
    g_bar.enabled = true;
    // Zero or a negative height falls back to 24 rows; at panel scale 2 that gives 48. The panel
    // and touch calls below need this scaled value.
    g_bar.height = (height > 0 ? height : KEY_BAR_HEIGHT) * gfx_panel_scale();
    g_bar.dirty = true;
    gfx_set_panel_height(static_cast<uint32_t>(g_bar.height));
    touch_set_key_area(gfx_width(), gfx_height(), g_bar.height);
}

void key_bar_disable() {
    // Steps return at once from here on, so key states, handlers and the last mask stay frozen
    // until the bar is enabled again.
    g_bar.enabled = false;
    gfx_set_panel_height(0);
    touch_set_key_area(gfx_width(), gfx_height(), 0);
}

void key_bar_mark_dirty() {
    g_bar.dirty = true;
}

// On the touch platform the bar's slots are its keys (display/touch_keys.h); on the keypad
// platform the touch mask is 0, as the front keys' is on the touch platform.
void key_bar_frame() {
    key_bar_step(keys_read() | touch_key_mask(), clock_ms());
}

void key_bar_step(uint32_t mask, uint32_t now_ms) {
    if (!g_bar.enabled) return;
    for (int32_t n = 1; n <= KEY_BAR_KEYS; ++n) {
        Key& k = g_bar.keys[static_cast<size_t>(n - 1)];
        const bool down = (mask & (1u << (n - 1))) != 0;
        if (down && k.state == KEY_IDLE) {
            k.state = KEY_PRESSED;
            k.press_ms = now_ms;
            // The beep does not pass through call(), so a press sounds even while handlers are
            // swallowed.
            if (settings_key_beep_off() == 0) {
                if (g_bar.beep != nullptr) {
                    g_bar.beep(KEY_BEEP_MS);
                } else {
                    buzzer_beep(KEY_BEEP_MS);
                }
            }
        } else if (down && k.state == KEY_PRESSED) {
            // Unsigned subtraction stays right when the clock wraps: pressed at 4294967290 and now
            // 10 gives 16 ms.
            if (k.hold_ms != 0 && now_ms - k.press_ms >= k.hold_ms) {
                k.state = KEY_HELD;
                // Restarts the timer for repeats. With a hold of 500 and a repeat of 100, a press
                // at 1000 fires at 1500, then 1600, if steps fall on those times; a late step
                // shifts the following ones.
                k.press_ms = now_ms;
                call(k.on_hold);
            }
        } else if (down && k.state == KEY_HELD) {
            if (k.repeat_ms != 0 && now_ms - k.press_ms >= k.repeat_ms) {
                k.press_ms = now_ms;
                call(k.on_hold);
            }
        } else if (!down && k.state != KEY_IDLE) {
            // Release follows a hold as well as a short press, so a key with both handlers runs
            // both.
            k.state = KEY_IDLE;
            call(k.on_release);
        }
    }
    const bool changed = mask != g_bar.last_mask;
    // Drawn after the key loop, so images a handler has just set appear in this same step.
    if (changed || g_bar.dirty) {
        g_bar.dirty = false;
        draw_bar(mask);
    }
    // Cleared only after the loop: the release that empties the mask must still be swallowed, or
    // it would act on the new page.
    if (g_bar.swallow && mask == 0) g_bar.swallow = false;
    if (changed) {
        g_bar.last_mask = mask;
        g_bar.last_change_ms = now_ms;
    }
}

void key_bar_swallow() {
    g_bar.swallow = true;
}

bool key_bar_swallowing() {
    return g_bar.swallow;
}

int32_t key_bar_state(int32_t key) {
    const Key* k = key_at(key);
    return k != nullptr ? k->state : KEY_IDLE;
}

bool key_bar_enabled() {
    return g_bar.enabled;
}

uint32_t key_bar_mask() {
    return g_bar.last_mask;
}

int32_t key_bar_rows() {
    return KEY_BAR_HEIGHT * gfx_panel_scale();
}

int32_t key_bar_image_x(int32_t key) {
    const int32_t slot = gfx_width() / KEY_BAR_KEYS;
    // For a 480-pixel width and 64-pixel images the slot is 96 and the margin 16, so key 3 starts
    // at 2 * 96 + 16 = 208.
    return (key - 1) * slot + std::max<int32_t>(0, (slot - image_width()) / 2);
}

int32_t key_bar_art_x(int32_t key, int32_t x) {
    const int32_t scale = gfx_panel_scale();
    // Centres the scaled artwork in the image: at scale 1, a 70-pixel image puts artwork column 0
    // at 3 pixels from its left edge.
    return key_bar_image_x(key) + (image_width() - kKeyArtWidth * scale) / 2 + x * scale;
}

int32_t key_bar_art_y(int32_t y) {
    return gfx_height() + y * gfx_panel_scale();
}

void key_bar_set_beep(KeyBeep beep) {
    g_bar.beep = beep;
}
