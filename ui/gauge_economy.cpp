/*
 * Draws the fuel economy page: the economy figure across the top, then three rows of two cells
 * with trim and load, speed and range, total fuel rate and fuel remaining. kPage bundles the
 * page's functions; a full draw passes it to gauge_draw, which lays the captions on the background
 * once, and each update passes it to gauge_update, which runs values again. Both compute their
 * positions separately from gauge_geometry, so moving a row means changing both.
 */
#include "ui/gauge_economy.h"

#include <cmath>

#include "live/live.h"
#include "n2k/n2k.h"
#include "ui/gauge_common.h"
#include "ui/gauge_math.h"
#include "ui/text_style.h"
#include "ui/texts.h"
#include "ui/value_format.h"

namespace {

constexpr int32_t kMenuTrim = 36;
constexpr int32_t kMenuThrottle = 22;
constexpr int32_t kMenuRange = 64;
constexpr int32_t kMenuRemaining = 65;
constexpr size_t kTextBytes = 48;

void captions() {
    const GaugeGeometry g = gauge_geometry();
    // Right-column captions share their row with a value that starts at W / 2 + 10: they keep
    // to the room a three-digit load, a five-character range ("%05.1f") or a four-character
    // remaining volume leaves.
    const int32_t after_load = g.W - 5 - (g.W / 2 + 10 + gauge_text_width(50, "100")) - 4;
    const int32_t after_range = g.W - 5 - (g.W / 2 + 10 + gauge_text_width(50, "888.8")) - 4;
    const int32_t after_remaining = g.W - 5 - (g.W / 2 + 10 + gauge_text_width(50, "88.8")) - 4;
    char text[kTextBytes] = "";
    unit_label(text, sizeof text, "", UNIT_ECONOMY);
    gauge_caption(g.W / 2 + 40, g.Hc / 4 - 21, 21, TEXT_ALIGN_LEFT, text);
    // The left column's room is the same sum: on a 320 pixel wide panel, 160 - 5 - 10 - 4 = 141
    // less the width of "100". It must stay above 0, as a max_width of 0 sets no limit.
    const int32_t after_trim = g.W / 2 - 5 - (10 + gauge_text_width(50, "100")) - 4;
    gauge_unit_caption(g.W / 2 - 5, g.Hc / 2 - 18, 18, localized_text(TextTable::menu, kMenuTrim),
                       UNIT_PERCENT, after_trim);
    gauge_unit_caption(g.W - 5, g.Hc / 2 - 18, 18, localized_text(TextTable::menu, kMenuThrottle),
                       UNIT_PERCENT, after_load);
    gauge_unit_caption(g.W / 2 - 5, (3 * g.Hc) / 4 - 18, 18, "", UNIT_SPEED);
    gauge_unit_caption(g.W / 2 - 5, g.H - 42, 18, "", UNIT_FLOW);
    gauge_menu_caption(g.W - 5, (3 * g.Hc) / 4 - 32, 16, kMenuRange, after_range);
    gauge_unit_caption(g.W - 5, (3 * g.Hc) / 4 - 16, 16, "", UNIT_DISTANCE, after_range);
    gauge_menu_caption(g.W - 5, g.H - 56, 16, kMenuRemaining, after_remaining);
    gauge_unit_caption(g.W - 5, g.H - 40, 16, "", UNIT_VOLUME, after_remaining);
}

void values() {
    const GaugeGeometry g = gauge_geometry();
    // Trim and load are read for this engine; economy, speed, range, fuel rate and remaining fuel
    // are read at instance 0.
    const int32_t e = gauge_engine();
    constexpr int32_t left = TEXT_ALIGN_LEFT;
    char text[kTextBytes];

    // The economy keeps its last reading while the sample is not valid.
    const LiveRecord economy = gauge_read(LIVE_FUEL_ECONOMY, 0);
    if (live_is_valid(economy)) {
        const float v = live_value_as_float(economy);
        // A valid reading of 0 or below is not held back: it goes out as NAN and replaces the
        // figure shown.
        format_number(text, sizeof text, "%.1f", v > 0.0f ? v : NAN);
        gauge_value(GAUGE_OBJECT_VALUE_1, kCellG5Top, g.W / 2 + 35, g.Hc / 8 - 27, 54,
                    TEXT_ALIGN_RIGHT, text);
    }
    // With Hc at 216 the rows start at 59, 113 and 167, each 3 pixels below the top of its cell.
    const int32_t row1 = g.Hc / 8 + g.Hc / 4 - 22;
    const int32_t row2 = g.Hc / 8 + g.Hc / 2 - 22;
    const int32_t row3 = g.Hc / 8 + (3 * g.Hc) / 4 - 22;
    gauge_value_live(GAUGE_OBJECT_VALUE_2, kCellG5Left[0], 10, row1, 50, left, LIVE_TRIM_POSITION,
                     e, "%.0f");
    gauge_value_live(GAUGE_OBJECT_VALUE_3, kCellG5Right[0], g.W / 2 + 10, row1, 50, left,
                     LIVE_ENGINE_LOAD, e, "%.0f");
    gauge_value_live(GAUGE_OBJECT_VALUE_4, kCellG5Left[1], 10, row2, 50, left, LIVE_SOG, 0, "%.1f");
    const LiveRecord range = gauge_read(LIVE_RANGE, 0);
    gauge_range_text(text, sizeof text, live_is_valid(range) ? live_value_as_float(range) : NAN);
    gauge_value(GAUGE_OBJECT_VALUE_5, kCellG5Right[1], g.W / 2 + 10, row2, 50, left, text);
    gauge_value_live(GAUGE_OBJECT_VALUE_6, kCellG5Left[2], 10, row3, 50, left, LIVE_TOTAL_FUEL_RATE,
                     0, "%.1f");
    const LiveRecord remaining = gauge_read(LIVE_FUEL_REMAINING, 0);
    gauge_remaining_text(text, sizeof text,
                         live_is_valid(remaining) ? live_value_as_float(remaining) : NAN);
    gauge_value(GAUGE_OBJECT_VALUE_7, kCellG5Right[2], g.W / 2 + 10, row3, 50, left, text);
}

void boat_key() {
    // The last argument is true when this display's engine is not number 0. A result of 0 means no
    // page follows, and the key then does nothing.
    const int32_t next =
        gauge_boat_chain_next(PAGE_GAUGES_7, n2k_engine_system_type(), gauge_engine() != 0);
    if (next != 0) page_show(next);
}

int32_t marker() {
    return 2;
}

// Positional, so the order must follow GaugePage: captions and values have the same type, and
// swapping them would still compile.
constexpr GaugePage kPage = {PAGE_GAUGES_7,
                             GaugeGrid::g5,
                             boat_key,
                             gauge_show<PAGE_GAUGES_1>,
                             gauge_show<PAGE_GAUGES_4>,
                             false,
                             captions,
                             values,
                             marker,
                             false};

void draw() {
    gauge_draw(kPage);
}
void update() {
    gauge_update(kPage);
}
void nothing() {}

}  // namespace

void gauge_economy_register() {
    page_register(PAGE_GAUGES_7, nullptr, draw, update, nothing);
}
