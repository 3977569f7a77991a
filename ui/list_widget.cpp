/*
 * Places and draws the rows of a list. A caller takes the first row's position from list_top and
 * passes it to list_draw_row for each row, which gets its pixel rows from list_row_geometry.
 */
#include "ui/list_widget.h"

#include "gfx/canvas.h"
#include "gfx/text.h"
#include "ui/layout_px.h"
#include "ui/text_metrics.h"
#include "ui/text_style.h"

int32_t list_row_height() {
    return layout_px(text_metrics_list_row_height());
}

int32_t list_font_size() {
    return layout_px(text_metrics_list_font_size());
}

// Up to five rows are centred 46 layout pixels below the panel's middle; longer lists start at a
// fixed 66. Three rows of height 30 on a 240-pixel panel at scale 1 start at 120 + 46 - 45 = 121.
int32_t list_top(int32_t rows) {
    if (rows <= 0) return 0;
    if (rows > 5) return layout_px(66);
    return gfx_height() / 2 + layout_px(46) - rows * (list_row_height() / 2);
}

// row counts from 1. At scale 1, top 100, height 30 and row 2 give separators at 119..121 and
// 149..150, the band at 121..148 and text at 125.
ListRowGeometry list_row_geometry(int32_t top, int32_t row_height, int32_t row) {
    const int32_t above = top + row_height * (row - 1);
    const int32_t below = top + row_height * row;
    return {above + layout_px(-11),      above + layout_px_last(-9), above + layout_px(-9),
            below + layout_px_last(-12), below + layout_px(-11),     below + layout_px_last(-10),
            above + layout_px(-5)};
}

void list_draw_row(int32_t top, int32_t row, const char* text, const char* value, bool highlighted,
                   bool centred) {
    const int32_t w = gfx_width();
    const ListRowGeometry g = list_row_geometry(top, list_row_height(), row);
    constexpr int32_t bg = GFX_LAYER_BACKGROUND;
    gfx_fill_rect(-1, 0, g.separator_top_y0, w - 1, g.separator_top_y1, LIST_SEPARATOR, 100, bg);
    // Drawn after the top separator, whose last layout row it shares.
    gfx_fill_rect(-1, 0, g.band_y0, w - 1, g.band_y1, highlighted ? LIST_HIGHLIGHT : LIST_BAND, 100,
                  bg);
    gfx_fill_rect(-1, 0, g.separator_bottom_y0, w - 1, g.separator_bottom_y1, LIST_SEPARATOR, 100,
                  bg);
    const uint16_t colour = highlighted ? LIST_TEXT_SELECTED : LIST_TEXT;
    const int32_t size = list_font_size();
    const int32_t spacing = layout_px(1);
    // An empty but non-null value still leaves the text at the left.
    if (centred && value == nullptr) {
        text_style(GFX_FACE_SANS, size, TEXT_ALIGN_CENTRE, spacing);
        draw_label(-1, w / 2, g.text_y, text, colour, 100, bg);
        return;
    }
    text_style(GFX_FACE_SANS, size, TEXT_ALIGN_LEFT, spacing);
    draw_label(-1, layout_px(25), g.text_y, text, colour, 100, bg);
    if (value != nullptr && value[0] != '\0') {
        text_style(GFX_FACE_SANS, size, TEXT_ALIGN_RIGHT, spacing);
        draw_label(-1, w - layout_px(25), g.text_y, value, colour, 100, bg);
    }
}
