/*
 * Gives list pages their key assignments, row drawing and wrapping row steps. Every row goes
 * through settings_list_row_colours, which takes the caller's text size or measures the text for
 * one. A page wanting equal rows first gets a common size from settings_list_text_size and passes
 * it to each row. The highlighted row is held by the caller, not here.
 */
#include "ui/settings_list.h"

#include "gfx/bitmaps.h"
#include "gfx/canvas.h"
#include "gfx/text.h"
#include "ui/gauge_keys.h"
#include "ui/layout_px.h"
#include "ui/list_widget.h"
#include "ui/text_style.h"

namespace {

constexpr int32_t kSmallestSize = 10;
constexpr int32_t kMargin = 4;

// A long row (a translation, or a state word after its mode) takes a smaller size rather than
// losing its ends to the panel's edges.
int32_t fitting_size(const char* text) {
    int32_t size = list_font_size();
    const int32_t room = gfx_width() - 2 * layout_px(kMargin);
    // Shrinks one unit at a time and stops at the scaled minimum, so a very long text can still be
    // wider than the room.
    while (size > layout_px(kSmallestSize) &&
           gfx_text_width(GFX_FACE_SANS, size, text, layout_px(1)) > room)
        --size;
    return size;
}

}  // namespace

// Takes the smallest fitting size: texts that fit at 20, 16 and 18 give 16. An empty list gives
// the normal list size.
int32_t settings_list_text_size(const char* const* texts, int32_t count) {
    int32_t size = list_font_size();
    for (int32_t j = 0; j < count; ++j) {
        const int32_t fits = fitting_size(texts[j]);
        if (fits < size) size = fits;
    }
    return size;
}

void settings_list_keys(KeyHandler up, KeyHandler select, KeyHandler down, KeyHandler back) {
    // Runs first so that the assignments below replace the common ones on the keys they touch.
    common_gauge_keys();
    if (up != nullptr || down != nullptr) {
        key_bar_set_images(1, gfx_img_key_blank, gfx_img_key_blank_pressed);
        key_bar_set_images(2, gfx_img_key_up, gfx_img_key_up_pressed);
        key_bar_on_release(2, up);
        key_bar_set_images(4, gfx_img_key_down, gfx_img_key_down_pressed);
        key_bar_on_release(4, down);
    }
    key_bar_set_images(3, gfx_img_key_right, gfx_img_key_right_pressed);
    key_bar_on_release(3, select);
    key_bar_set_images(5, gfx_img_key_back, gfx_img_key_back_pressed);
    key_bar_on_release(5, back);
}

void settings_list_row(int32_t top, int32_t row, const char* text, bool highlighted,
                       uint16_t text_colour, int32_t size) {
    settings_list_row_colours(top, row, text, highlighted ? LIST_HIGHLIGHT : LIST_BAND,
                              highlighted ? LIST_TEXT_SELECTED : text_colour, size);
}

void settings_list_row_colours(int32_t top, int32_t row, const char* text, uint16_t band,
                               uint16_t text_colour, int32_t size) {
    const int32_t w = gfx_width();
    const ListRowGeometry g = list_row_geometry(top, list_row_height(), row);
    constexpr int32_t bg = GFX_LAYER_BACKGROUND;
    gfx_fill_rect(-1, 0, g.separator_top_y0, w - 1, g.separator_top_y1, LIST_SEPARATOR, 100, bg);
    gfx_fill_rect(-1, 0, g.band_y0, w - 1, g.band_y1, band, 100, bg);
    gfx_fill_rect(-1, 0, g.separator_bottom_y0, w - 1, g.separator_bottom_y1, LIST_SEPARATOR, 100,
                  bg);
    // A size of zero or less means fit this text alone. The label comes after the fills because
    // all share one layer and the band would cover it.
    if (size <= 0) size = fitting_size(text);
    text_style(GFX_FACE_SANS, size, TEXT_ALIGN_CENTRE, layout_px(1));
    draw_label(-1, w / 2, g.text_y, text, text_colour, 100, bg);
}

// With 5 rows, 3 goes to 2 and 0 wraps to 4. A row past the end, such as 7 after the list shrank,
// also lands on 4.
int32_t settings_list_prev(int32_t row, int32_t count) {
    if (count <= 0) return 0;
    return row <= 0 || row >= count ? count - 1 : row - 1;
}

// With 5 rows, 4 wraps to 0, and so does a negative or too large row. An empty list gives 0.
int32_t settings_list_next(int32_t row, int32_t count) {
    if (count <= 0) return 0;
    return row < 0 || row >= count - 1 ? 0 : row + 1;
}
