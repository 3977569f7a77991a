/*
 * Computes where the rows of a list stand and paints one row at a time, holding no state of its
 * own.
 */
#include "ui/list_widget.h"

#include "gfx/canvas.h"
#include "gfx/text.h"
#include "ui/text_metrics.h"
#include "ui/text_style.h"

int32_t list_top(int32_t rows) {
    if (rows <= 0) return 0;
    if (rows > 5) return 66;
    return gfx_height() / 2 + 46 - rows * (text_metrics_list_row_height() / 2);
}

// Row 0 lies above the list top. With top 121 and height 30, above is 91 and below 121: the band
// covers 82..109 and the text stands at 86.
ListRowGeometry list_row_geometry(int32_t top, int32_t row_height, int32_t row) {
    const int32_t above = top + row_height * (row - 1);
    const int32_t below = top + row_height * row;
    return {above - 11, above - 9, above - 9, below - 12, below - 11, below - 10, above - 5};
}

void list_draw_row(int32_t top, int32_t row, const char* text, const char* value, bool highlighted,
                   bool centred) {
    const int32_t w = gfx_width();
    const ListRowGeometry g = list_row_geometry(top, text_metrics_list_row_height(), row);
    constexpr int32_t bg = GFX_LAYER_BACKGROUND;
    gfx_fill_rect(-1, 0, g.separator_top_y0, w - 1, g.separator_top_y1, LIST_SEPARATOR, 100, bg);
    // The band starts on the last line of the top separator, so it has to be painted after it.
    gfx_fill_rect(-1, 0, g.band_y0, w - 1, g.band_y1, highlighted ? LIST_HIGHLIGHT : LIST_BAND, 100,
                  bg);
    gfx_fill_rect(-1, 0, g.separator_bottom_y0, w - 1, g.separator_bottom_y1, LIST_SEPARATOR, 100,
                  bg);
    const uint16_t colour = highlighted ? LIST_TEXT_SELECTED : LIST_TEXT;
    const int32_t size = text_metrics_list_font_size();
    // Only a null value allows centring; an empty one leaves the text at the left and draws
    // nothing on the right.
    if (centred && value == nullptr) {
        text_style(GFX_FACE_SANS, size, TEXT_ALIGN_CENTRE, 1);
        draw_label(-1, w / 2, g.text_y, text, colour, 100, bg);
        return;
    }
    text_style(GFX_FACE_SANS, size, TEXT_ALIGN_LEFT, 1);
    draw_label(-1, 25, g.text_y, text, colour, 100, bg);
    if (value != nullptr && value[0] != '\0') {
        text_style(GFX_FACE_SANS, size, TEXT_ALIGN_RIGHT, 1);
        draw_label(-1, w - 25, g.text_y, value, colour, 100, bg);
    }
}
