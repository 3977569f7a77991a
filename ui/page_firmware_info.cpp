// PAGE_FIRMWARE_INFO: the versions of the display, its system and the I/O board, read once
// each time the page is drawn.
#include <cstdint>

#include "gfx/bitmaps.h"
#include "gfx/canvas.h"
#include "gfx/text.h"
#include "ui/key_bar.h"
#include "ui/layout_px.h"
#include "ui/menu_rows.h"
#include "ui/page.h"
#include "ui/settings_frame.h"
#include "ui/settings_menus.h"
#include "ui/text_style.h"
#include "ui/texts.h"

namespace {

// One y per line, before layout_px scales it. With fewer entries than MENUS_FIRMWARE_LINES the
// rest would be 0 without a compile error, so a new line needs its own entry.
constexpr int32_t kLineY[MENUS_FIRMWARE_LINES] = {40, 65, 90, 115, 140, 165, 190};
constexpr int32_t kTextSize = 10;
constexpr uint16_t kBlack = 0x0000;

void draw() {
    settings_frame_draw(localized_text(TextTable::menu, 13));
    key_bar_enable(KEY_BAR_HEIGHT);
    for (int32_t key = 1; key <= 4; ++key)
        key_bar_set_images(key, gfx_img_key_blank, gfx_img_key_blank);
    key_bar_set_images(5, gfx_img_key_back, gfx_img_key_back_pressed);
    key_bar_on_release(5, page_back);

    const int32_t w = gfx_width();
    // Taken once before the loop, so the lines come from the same reading; they stay as they are
    // until the next draw.
    const FirmwareFacts facts = menus_firmware_facts();
    for (int32_t line = 0; line < MENUS_FIRMWARE_LINES; ++line) {
        const char* label = "";
        char value[64];
        menus_firmware_line(facts, line, &label, value, sizeof value);
        const int32_t y = layout_px(kLineY[line]);
        // Label and value stand either side of the middle: at a width of 320, where layout_px(5)
        // is 5, the label ends at 155 and the value starts at 165.
        text_style(GFX_FACE_SANS, layout_px(kTextSize), TEXT_ALIGN_RIGHT, layout_px(1));
        draw_label(-1, w / 2 - layout_px(5), y, label, kBlack, 100, GFX_LAYER_FOREGROUND);
        text_style(GFX_FACE_SANS, layout_px(kTextSize), TEXT_ALIGN_LEFT, layout_px(1));
        draw_label(-1, w / 2 + layout_px(5), y, value, kBlack, 100, GFX_LAYER_FOREGROUND);
    }
}

// Empty because the values are read in draw alone.
void update() {}

}  // namespace

void firmware_info_page_register() {
    page_register(PAGE_FIRMWARE_INFO, nullptr, draw, update, nullptr);
}
