// The list widget: rows of text on blue bands between dark separators, one highlighted in
// gold, laid out from a list top with the language's row height and text size. Main thread.
#pragma once

#include <cstdint>

constexpr uint16_t LIST_BAND = 0x126F;
constexpr uint16_t LIST_HIGHLIGHT = 0xE5E4;
constexpr uint16_t LIST_SEPARATOR = 0x5AEB;
constexpr uint16_t LIST_TEXT = 0xD69A;
constexpr uint16_t LIST_TEXT_SELECTED = 0x0000;

// The row height and text size of lists in the language's text metrics, on this panel's scale
// (ui/layout_px.h).
int32_t list_row_height();
int32_t list_font_size();

// The list top for n rows: centred between title bar and key bar for n <= 5, 66 for longer
// lists (six rows shown), 0 for an empty list.
int32_t list_top(int32_t rows);

struct ListRowGeometry {
    int32_t separator_top_y0, separator_top_y1;
    int32_t band_y0, band_y1;
    int32_t separator_bottom_y0, separator_bottom_y1;
    int32_t text_y;
};
// Row j (0 = first visible row) from list top t and row height h, the separators and the text's
// place in the panel's scale.
ListRowGeometry list_row_geometry(int32_t top, int32_t row_height, int32_t row);

// Draws row j on the background layer: left text at x = 25 with the value right-aligned at
// W - 25, or, when value is null and centred is set, the text centred at W / 2.
void list_draw_row(int32_t top, int32_t row, const char* text, const char* value, bool highlighted,
                   bool centred);
