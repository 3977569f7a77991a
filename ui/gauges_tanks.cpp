#include "ui/gauges_tanks.h"

#include <iterator>

#include "gfx/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gfx/bitmaps.h"
#include "live/live.h"
#include "n2k/n2k.h"
#include "ui/gauge_common.h"
#include "ui/text_style.h"
#include "ui/texts.h"
#include "ui/value_format.h"

namespace {

// The keypad panel's frame and fill: the fill's bottom row lies on frame row 145, 4 pixels in.
constexpr int32_t kFillRows = 124;
constexpr int32_t kFillLeft = 4;
constexpr int32_t kFillBottom = 146;
constexpr int32_t kFrameTop = 25;
// The highest a caption line starts: two rows under the grid's top rule.
constexpr int32_t kCaptionTop = 3;
// Pixels a caption keeps from the column rules on either side.
constexpr int32_t kCaptionMargin = 3;

struct Column {
    int32_t live_id;  // -1: the column stays empty
    int32_t instance;
    const char* caption;
    const gfx_image* frame;
};

// Frame columns of the 320-pixel layout.
constexpr int32_t kFrameX[4] = {25, 106, 188, 268};
// Top of the percentage under the frames, in the layout.
constexpr int32_t kPercentTop = 240 - 58;

// The frame and fill images are those of the panel's set (gfx_panel_image), the touch panel's
// twice as large, as its columns are twice as tall. On the layout's own panel they stand where
// the layout puts them; on a larger one a frame stands under its caption's centre and midway
// between caption and percentage, which move with the panel, so that the frame keeps the room
// above it that a caption of two lines needs.
int32_t frame_x(int32_t i, int32_t caption_x, const gfx_image* frame) {
    if (gfx_width() == 320) return kFrameX[i];
    return gauge_panel_x(caption_x) - static_cast<int32_t>(gfx_image_width(frame)) / 2;
}
int32_t frame_top() {
    const int32_t top = gauge_panel_y(kFrameTop);
    const int32_t band = gauge_panel_y(kPercentTop) - top;
    return top + (band - (kPercentTop - kFrameTop) * gfx_panel_scale()) / 2;
}

// Largest size from `size` down to `smallest` at which text fits the room.
int32_t fitting_size(const char* text, int32_t size, int32_t smallest, int32_t room) {
    while (size > smallest && gauge_text_width(size, text) > room)
        --size;
    return size;
}

// The smallest size a caption is set in on one line, and the size of a caption broken on two.
constexpr int32_t kSmallestLine = 10;
constexpr int32_t kTwoLineSize = 10;

// Whether a caption fits its column on one line, set smaller down to kSmallestLine.
bool fits_one_line(const char* caption, int32_t size, int32_t room) {
    return gauge_text_width(fitting_size(caption, size, kSmallestLine, room), caption) <= room;
}

}  // namespace

// A caption wider than its column is set smaller; one that would need less than kSmallestLine
// pixels (German "Kraftstoffstand 1" came out at 8) is broken at the blank that balances its two
// lines, which stand above the tank instead.
TankCaptionLayout gauges_tank_caption_layout(const char* caption, int32_t size, int32_t room,
                                             bool split) {
    TankCaptionLayout l{};
    const size_t length = std::strlen(caption);
    const char* second = nullptr;
    int32_t widest = 0;
    for (size_t k = 0; k < length && k < sizeof l.first; ++k) {
        if (caption[k] != ' ') continue;
        char head[sizeof l.first];
        std::snprintf(head, sizeof head, "%.*s", static_cast<int>(k), caption);
        const int32_t w = std::max(gauge_text_width(kTwoLineSize, head),
                                   gauge_text_width(kTwoLineSize, caption + k + 1));
        if (second == nullptr || w < widest) {
            std::snprintf(l.first, sizeof l.first, "%s", head);
            second = caption + k + 1;
            widest = w;
        }
    }
    if (second == nullptr || (!split && fits_one_line(caption, size, room))) {
        // One line; a caption without a blank to break at is set as small as it must be.
        l.lines = 1;
        std::snprintf(l.first, sizeof l.first, "%s", caption);
        l.size = fitting_size(caption, size, 6, room);
        return l;
    }
    l.lines = 2;
    std::snprintf(l.second, sizeof l.second, "%s", second);
    l.size = std::min(fitting_size(l.first, kTwoLineSize, 6, room),
                      fitting_size(l.second, kTwoLineSize, 6, room));
    return l;
}

namespace {

void draw_tank_caption(int32_t object, int32_t x, int32_t y, int32_t size, int32_t room,
                       const char* caption, bool split) {
    const TankCaptionLayout l = gauges_tank_caption_layout(caption, size, room, split);
    if (l.lines == 1) {
        gauge_label(object, x, y, l.size, TEXT_ALIGN_CENTRE, l.first, 0x0000);
        return;
    }
    // The two lines fill the band between the grid's top rule and the tank frame; the first
    // starts clear of the rule, which a caption at y - 4 touched.
    const int32_t top = std::max(y - 4, kCaptionTop);
    gauge_label(object, x, top, l.size, TEXT_ALIGN_CENTRE, l.first, 0x0000);
    gauge_label(object, x, top + l.size + 1, l.size, TEXT_ALIGN_CENTRE, l.second, 0x0000);
}

// Width a caption centred at caption_x has in column i, in the layout's pixels. It is measured on
// the panel: the touch panel's columns are wider for their height than the layout's, and a
// caption that fills one on the keypad panel fits its column there on one line.
int32_t caption_room(int32_t i, int32_t caption_x) {
    const gfx_rect cell = gauge_cell(kCellG4Column[i]);
    const int32_t x = gauge_panel_x(caption_x);
    const int32_t room =
        2 * (std::min(x - cell.x0, cell.x1 - x) - gauge_panel_size(kCaptionMargin));
    return room * gauge_layout().Hc / gauge_geometry().Hc;
}

void draw_column(int32_t i, const Column& c, int32_t caption_x, int32_t caption_y,
                 int32_t caption_size, bool split_caption = false) {
    const int32_t object = GAUGE_OBJECT_VALUE_1 + i;
    gfx_erase_object(object, GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    gfx_erase_object(GAUGE_OBJECT_VALUE_5 + i, GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    if (c.live_id < 0) return;
    const LiveRecord r = gauge_read(c.live_id, c.instance);
    const float level = live_value_as_float(r);
    if (!live_is_valid(r) || !std::isfinite(level)) return;
    const gfx_image* frame = gfx_panel_image(c.frame);
    const gfx_image* fill = gfx_panel_image(gfx_img_fill_amber);
    const int32_t scale = gfx_panel_scale();
    const int32_t xf = frame_x(i, caption_x, frame);
    const int32_t yf = frame_top();
    gfx_draw_image(object, xf, yf, frame, 100, 0, GFX_LAYER_FOREGROUND);
    // Beyond 0..100 % the bar would leave its frame: it shows empty or full.
    const int32_t shown = static_cast<int32_t>(std::clamp(level, 0.0f, 100.0f));
    const int32_t fill_rows = kFillRows * scale;
    const int32_t rows = shown * fill_rows / 100;
    if (rows > 0) {
        gfx_draw_image_part(object, xf + kFillLeft * scale, yf + kFillBottom * scale - rows, fill,
                            0, fill_rows - rows, static_cast<int32_t>(gfx_image_width(fill)) - 1,
                            fill_rows, 100, 0, GFX_LAYER_FOREGROUND);
    }
    draw_tank_caption(object, caption_x, caption_y, caption_size, caption_room(i, caption_x),
                      c.caption, split_caption);
    char text[48];
    format_number(text, sizeof text, "%.0f%%", level);
    gauge_value(GAUGE_OBJECT_VALUE_5 + i, kCellG4Column[i], caption_x, kPercentTop, 36,
                TEXT_ALIGN_CENTRE, text);
}

int32_t column_centre(int32_t i, bool aux_page) {
    const int32_t w = gauge_layout().W;
    const int32_t layout[4] = {39, 120, w - 118, aux_page ? w - 37 : w - 35};
    return layout[i];
}

void values_25() {
    const int32_t e = gauge_engine();
    const char* oil = localized_text(TextTable::menu, 61);
    const char* aux = localized_text(TextTable::menu, 62);
    Column columns[4] = {
        {LIVE_FUEL_LEVEL_1, 0, localized_text(TextTable::menu, 59), gfx_img_tank_fuel},
        {LIVE_FUEL_LEVEL_2, 0, localized_text(TextTable::menu, 60), gfx_img_tank_fuel},
        {-1, 0, "", nullptr},
        {-1, 0, "", nullptr},
    };
    switch (n2k_engine_system_type()) {
        case 2:
            columns[2] = {LIVE_ENGINE_OIL_LEVEL, e, oil, gfx_img_tank_oil};
            columns[3] = {LIVE_OIL_LEVEL_1, 0, aux, gfx_img_tank_oil};
            break;
        case 1:
            columns[2] = {LIVE_FUEL_LEVEL_3, 0, "Fuel Level 3", gfx_img_tank_fuel};
            columns[3] = {LIVE_FUEL_LEVEL_4, 0, "Fuel Level 4", gfx_img_tank_fuel};
            break;
        default:
            break;
    }
    for (int32_t i = 0; i < 4; ++i)
        draw_column(i, columns[i], column_centre(i, false), i == 0 ? 6 : 5, 12);
}

void values_26() {
    constexpr const char* kCaptions[4] = {"Aux Oil Level 1", "Aux Oil Level 2", "Aux Oil Level 3",
                                          "Aux Oil Level 4"};
    // The four captions differ only in their number: they share the size the narrowest column
    // allows, and are broken on two lines all four where one would need it, rather than the
    // last one alone reading differently.
    int32_t size = 11;
    bool split = false;
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t room = caption_room(i, column_centre(i, true));
        size = std::min(size, fitting_size(kCaptions[i], 11, kSmallestLine, room));
        split = split || !fits_one_line(kCaptions[i], 11, room);
    }
    for (int32_t i = 0; i < 4; ++i) {
        const Column c = {LIVE_OIL_LEVEL_1 + i, 0, kCaptions[i], gfx_img_tank_oil};
        draw_column(i, c, column_centre(i, true), 6, size, split);
    }
}

int32_t marker_25() {
    return 1;
}

constexpr GaugePage kPages[] = {
    {PAGE_GAUGES_5, GaugeGrid::g4, gauge_show<PAGE_GAUGES_7>, gauge_show<PAGE_GAUGES_1>,
     gauge_show<PAGE_GAUGES_4>, false, nullptr, values_25, marker_25, false},
    {PAGE_GAUGES_6, GaugeGrid::g4, gauge_show<PAGE_GAUGES_5>, gauge_show<PAGE_GAUGES_1>,
     gauge_show<PAGE_GAUGES_4>, false, nullptr, values_26, gauges_tanks_aux_marker, false},
};

}  // namespace

int32_t gauges_tank_caption_room(int32_t column, bool aux_page) {
    if (column < 0 || column > 3) return 0;
    return caption_room(column, column_centre(column, aux_page));
}

int32_t gauges_tanks_aux_marker() {
    return gauge_engine() != 0 ? 3 : 4;
}

void gauges_tanks_register(int32_t id) {
    for (size_t i = 0; i < std::size(kPages); ++i) {
        if (kPages[i].id == id) gauge_register(kPages[i]);
    }
}
