/*
 * Sets up the shared gauge keys, with key 5 telling a release from a hold.
 */
#include "ui/gauges/gauge_keys.h"

#include "gfx/bitmaps.h"
#include "ui/page.h"
#include "ui/widgets/brightness_overlay.h"
#include "ui/widgets/key_bar.h"

namespace {

void open_settings_menu() {
    page_show(PAGE_SETTINGS_MENU);
}

}  // namespace

void common_gauge_keys() {
    key_bar_enable(KEY_BAR_HEIGHT);
    // Images only, no handler: a page using key 4 sets its own afterwards.
    key_bar_set_images(4, gfx_img_key_blank, gfx_img_key_blank_pressed);
    key_bar_set_images(5, gfx_img_key_brightness, gfx_img_key_brightness_pressed);
    key_bar_on_release(5, overlay_open);
    key_bar_on_hold(5, open_settings_menu, GAUGE_MENU_HOLD_MS, 0);
}
