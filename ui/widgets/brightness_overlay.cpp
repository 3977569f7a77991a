#include "ui/widgets/brightness_overlay.h"

#include "gfx/bitmaps.h"
#include "gfx/canvas.h"
#include "n2k/n2k.h"
#include "storage/settings.h"
#include "ui/page.h"
#include "ui/widgets/key_bar.h"

namespace {

constexpr uint16_t kAmber = 0xFBE4;
constexpr uint32_t kTopStep = 9;

bool g_open = false;

void overlay_keys() {
    key_bar_clear();
    key_bar_enable(KEY_BAR_HEIGHT);
    key_bar_set_images(2, gfx_img_key_dim, gfx_img_key_dim_pressed);
    key_bar_on_release(2, overlay_dimmer);
    key_bar_set_images(3, gfx_img_key_brighten, gfx_img_key_brighten_pressed);
    key_bar_on_release(3, overlay_brighter);
    key_bar_set_images(4, gfx_img_key_back, gfx_img_key_back_pressed);
    key_bar_on_release(4, overlay_close);
    key_bar_set_images(5, gfx_img_key_blank, gfx_img_key_blank_pressed);
}

// The panel is centred on the screen (x = 10 on the 320-pixel panel), so the level bar, which
// the layout places about the screen's centre, stays in its slot on a wider panel. The touch
// panel draws its own, twice as large panel: the bar's place grows with it.
void overlay_panel() {
    const int32_t w = gfx_width();
    const int32_t h = gfx_height();
    const int32_t s = gfx_panel_scale();
    gfx_erase_object(OVERLAY_OBJECT_LEVEL, GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    gfx_draw_image(OVERLAY_OBJECT_PANEL, w / 2 - 150 * s, h / 2 - 48 * s,
                   gfx_panel_image(gfx_img_brightness_panel), 100, 1, GFX_LAYER_FOREGROUND);
    const int32_t level = static_cast<int32_t>(settings_backlight_level());
    gfx_fill_rect(OVERLAY_OBJECT_LEVEL, w / 2 - 97 * s, h / 2 - 38 * s,
                  w / 2 - 95 * s + level * 230 * s / 9, h / 2 - 9 * s, kAmber, 100,
                  GFX_LAYER_FOREGROUND);
}

void apply(BacklightSteps now, BacklightSteps steps) {
    if (steps.panel == now.panel && steps.keys == now.keys) return;
    settings_set_backlight_level(steps.panel);
    settings_set_key_backlight_level(steps.keys);
    n2k_send_backlight();
}

}  // namespace

// The overlay has a key for each way: a level at its end stays there. Wrapping round would
// turn a panel being dimmed at night to full brightness, and one being brightened to dark.
BacklightSteps overlay_dimmer_steps(BacklightSteps now) {
    if (now.panel == 0) return now;
    return {now.panel - 1, now.keys + 1};
}

BacklightSteps overlay_brighter_steps(BacklightSteps now) {
    if (now.panel >= kTopStep) return now;
    return {now.panel + 1, now.keys == 0 ? 0 : now.keys - 1};
}

void overlay_open() {
    page_hook_add(PAGE_HOOK_AFTER_DRAW, overlay_keys);
    page_hook_add(PAGE_HOOK_AFTER_UPDATE, overlay_panel);
    g_open = true;
    page_request_redraw();
}

void overlay_close() {
    page_hook_remove(PAGE_HOOK_AFTER_DRAW, overlay_keys);
    page_hook_remove(PAGE_HOOK_AFTER_UPDATE, overlay_panel);
    g_open = false;
    page_request_redraw();
}

bool overlay_is_open() {
    return g_open;
}

namespace {

BacklightSteps current_steps() {
    return {settings_backlight_level(), settings_key_backlight_level()};
}

}  // namespace

void overlay_dimmer() {
    apply(current_steps(), overlay_dimmer_steps(current_steps()));
}

void overlay_brighter() {
    apply(current_steps(), overlay_brighter_steps(current_steps()));
}
