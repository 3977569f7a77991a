// PAGE_RESTORE_DEFAULTS: asks, and on OK restores the factory settings; it stays for another
// restore or back.
#include <cstdint>

#include "gfx/bitmaps.h"
#include "gfx/canvas.h"
#include "gfx/text.h"
#include "n2k/n2k.h"
#include "storage/settings.h"
#include "ui/fault_display.h"
#include "ui/key_bar.h"
#include "ui/layout_px.h"
#include "ui/list_widget.h"
#include "ui/page.h"
#include "ui/settings_frame.h"
#include "ui/settings_menus.h"
#include "ui/text_style.h"
#include "ui/texts.h"

namespace {

constexpr uint16_t kBlack = 0x0000;

void message(int32_t text_id, int32_t spacing) {
    text_style(GFX_FACE_SANS, list_font_size(), TEXT_ALIGN_CENTRE, layout_px(spacing));
    draw_label(-1, gfx_width() / 2, gfx_height() / 2 - layout_px(10),
               localized_text(TextTable::menu, text_id), kBlack, 100, GFX_LAYER_FOREGROUND);
}

void restore() {
    const int32_t position = settings_engine_position();
    settings_reset_defaults();
    // The display's address follows its engine position, as after a change in the menu.
    if (settings_engine_position() != position) n2k_reclaim();
    const int32_t h = gfx_height();
    gfx_fill_rect(-1, 0, h / 2 - layout_px(30), gfx_width() - 1, h / 2 + layout_px_last(30),
                  GFX_TRANSPARENT, 100, GFX_LAYER_FOREGROUND);
    message(10, 2);  // "Default Settings Restored", in English from now on
}

void draw() {
    settings_frame_draw(localized_text(TextTable::menu, 8));
    key_bar_enable(KEY_BAR_HEIGHT);
    for (int32_t key : {1, 2, 4})
        key_bar_set_images(key, gfx_img_key_blank, gfx_img_key_blank);
    key_bar_set_images(3, gfx_img_key_ok, gfx_img_key_ok_pressed);
    key_bar_on_release(3, restore);
    key_bar_set_images(5, gfx_img_key_back, gfx_img_key_back_pressed);
    key_bar_on_release(5, page_back);
    message(9, 1);  // "Restore Default Settings?"
    fault_add_sound_monitor();
}

}  // namespace

void restore_defaults_page_register() {
    page_register(PAGE_RESTORE_DEFAULTS, nullptr, draw, nullptr, nullptr);
}
