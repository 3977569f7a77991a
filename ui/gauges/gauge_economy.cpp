#include "ui/gauges/gauge_economy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "live/live.h"
#include "n2k/n2k.h"
#include "ui/gauges/gauge_common.h"
#include "ui/gauges/gauge_math.h"
#include "ui/texts/texts.h"
#include "ui/widgets/text_style.h"
#include "ui/widgets/value_format.h"

namespace {

constexpr int32_t kMenuTrim = 36;
constexpr int32_t kMenuThrottle = 22;
constexpr int32_t kMenuRange = 64;
constexpr int32_t kMenuRemaining = 65;
constexpr size_t kTextBytes = 48;

// The right column's captions stand right of their values: the load's on one line, the range's
// and the remaining fuel's on two (a name over a unit). The lines of a caption share one size,
// fitted to the room the widest realistic value leaves; where a translation would need less than
// its smallest legible size, the caption keeps that size and the value gives way instead
// (gauge_value sets it smaller).
constexpr int32_t kCaptionGap = 4;

struct RowCaption {
    char name[kTextBytes];
    char unit[kTextBytes];
    int32_t size;
    int32_t left;  // x of the wider line's left edge
};

RowCaption fitted_caption(RowCaption c, int32_t size, int32_t smallest, const char* widest_value) {
    const GaugeGeometry g = gauge_layout();
    const int32_t room =
        g.W - 5 - (g.W / 2 + 10 + gauge_text_width(50, widest_value)) - kCaptionGap;
    const auto wider = [&](int32_t size) {
        return std::max(gauge_text_width(size, c.name), gauge_text_width(size, c.unit));
    };
    c.size = size;
    while (c.size > smallest && wider(c.size) > room)
        --c.size;
    c.left = g.W - 5 - wider(c.size);
    return c;
}

RowCaption two_line_caption(int32_t menu_text, int32_t category, const char* widest_value) {
    RowCaption c{};
    std::snprintf(c.name, sizeof c.name, "%s", localized_text(TextTable::menu, menu_text));
    unit_label(c.unit, sizeof c.unit, "", category);
    return fitted_caption(c, 16, 12, widest_value);
}

RowCaption load_caption() {
    RowCaption c{};
    unit_label(c.name, sizeof c.name, localized_text(TextTable::menu, kMenuThrottle), UNIT_PERCENT);
    return fitted_caption(c, 18, 14, "100");
}
RowCaption range_caption() {
    return two_line_caption(kMenuRange, UNIT_DISTANCE, "888.8");
}
RowCaption remaining_caption() {
    return two_line_caption(kMenuRemaining, UNIT_VOLUME, "88.8");
}

// A cell that ends where its caption begins.
GaugeCell left_of(GaugeCell cell, const RowCaption& c) {
    cell.x1 = static_cast<int16_t>(std::min<int32_t>(cell.x1, c.left - kCaptionGap));
    return cell;
}

// The left column's captions, one line each, right-aligned at the column's end; the values left
// of them keep the same clearance from them as the right column's do.
RowCaption left_caption(const char* label, int32_t category, int32_t max_width = 0) {
    const GaugeGeometry g = gauge_layout();
    RowCaption c{};
    unit_label(c.name, sizeof c.name, label, category);
    c.size = gauge_caption_size(18, c.name, max_width);
    c.left = g.W / 2 - 5 - gauge_text_width(c.size, c.name);
    return c;
}
RowCaption trim_caption() {
    const GaugeGeometry g = gauge_layout();
    const int32_t after_trim = g.W / 2 - 5 - (10 + gauge_text_width(50, "100")) - 4;
    return left_caption(localized_text(TextTable::menu, kMenuTrim), UNIT_PERCENT, after_trim);
}
RowCaption speed_caption() {
    return left_caption("", UNIT_SPEED);
}
RowCaption flow_caption() {
    return left_caption("", UNIT_FLOW);
}

void captions() {
    const GaugeGeometry g = gauge_layout();
    char text[kTextBytes] = "";
    unit_label(text, sizeof text, "", UNIT_ECONOMY);
    gauge_caption(g.W / 2 + 40, g.Hc / 4 - 21, 21, TEXT_ALIGN_LEFT, text);
    const RowCaption trim = trim_caption();
    gauge_caption(g.W / 2 - 5, g.Hc / 2 - 18, trim.size, TEXT_ALIGN_RIGHT, trim.name);
    const RowCaption load = load_caption();
    gauge_caption(g.W - 5, g.Hc / 2 - 18, load.size, TEXT_ALIGN_RIGHT, load.name);
    const RowCaption speed = speed_caption();
    gauge_caption(g.W / 2 - 5, (3 * g.Hc) / 4 - 18, speed.size, TEXT_ALIGN_RIGHT, speed.name);
    const RowCaption flow = flow_caption();
    gauge_caption(g.W / 2 - 5, g.H - 42, flow.size, TEXT_ALIGN_RIGHT, flow.name);
    const RowCaption range = range_caption();
    gauge_caption(g.W - 5, (3 * g.Hc) / 4 - 32, range.size, TEXT_ALIGN_RIGHT, range.name);
    gauge_caption(g.W - 5, (3 * g.Hc) / 4 - 16, range.size, TEXT_ALIGN_RIGHT, range.unit);
    const RowCaption remaining = remaining_caption();
    gauge_caption(g.W - 5, g.H - 56, remaining.size, TEXT_ALIGN_RIGHT, remaining.name);
    gauge_caption(g.W - 5, g.H - 40, remaining.size, TEXT_ALIGN_RIGHT, remaining.unit);
}

void values() {
    const GaugeGeometry g = gauge_layout();
    const int32_t e = gauge_engine();
    constexpr int32_t left = TEXT_ALIGN_LEFT;
    char text[kTextBytes];

    // A stale economy reads "---" as every other cell does: kept, its last reading would pass
    // for a current one long after the speed or the fuel rate stopped coming.
    const LiveRecord economy = gauge_read(LIVE_FUEL_ECONOMY, 0);
    const float v = live_value_as_float(economy);
    format_number(text, sizeof text, "%.1f", live_is_valid(economy) && v > 0.0f ? v : NAN);
    gauge_value(GAUGE_OBJECT_VALUE_1, kCellG5Top, g.W / 2 + 35, g.Hc / 8 - 27, 54, TEXT_ALIGN_RIGHT,
                text);
    const int32_t row1 = g.Hc / 8 + g.Hc / 4 - 22;
    const int32_t row2 = g.Hc / 8 + g.Hc / 2 - 22;
    const int32_t row3 = g.Hc / 8 + (3 * g.Hc) / 4 - 22;
    gauge_value_live(GAUGE_OBJECT_VALUE_2, left_of(kCellG5Left[0], trim_caption()), 10, row1, 50,
                     left, LIVE_TRIM_POSITION, e, "%.0f");
    gauge_value_live(GAUGE_OBJECT_VALUE_3, left_of(kCellG5Right[0], load_caption()), g.W / 2 + 10,
                     row1, 50, left, LIVE_ENGINE_LOAD, e, "%.0f");
    gauge_value_live(GAUGE_OBJECT_VALUE_4, left_of(kCellG5Left[1], speed_caption()), 10, row2, 50,
                     left, LIVE_SOG, 0, "%.1f");
    const LiveRecord range = gauge_read(LIVE_RANGE, 0);
    gauge_range_text(text, sizeof text, live_is_valid(range) ? live_value_as_float(range) : NAN);
    gauge_value(GAUGE_OBJECT_VALUE_5, left_of(kCellG5Right[1], range_caption()), g.W / 2 + 10, row2,
                50, left, text);
    gauge_value_live(GAUGE_OBJECT_VALUE_6, left_of(kCellG5Left[2], flow_caption()), 10, row3, 50,
                     left, LIVE_TOTAL_FUEL_RATE, 0, "%.1f");
    const LiveRecord remaining = gauge_read(LIVE_FUEL_REMAINING, 0);
    gauge_remaining_text(text, sizeof text,
                         live_is_valid(remaining) ? live_value_as_float(remaining) : NAN);
    gauge_value(GAUGE_OBJECT_VALUE_7, left_of(kCellG5Right[2], remaining_caption()), g.W / 2 + 10,
                row3, 50, left, text);
}

void boat_key() {
    const int32_t next =
        gauge_boat_chain_next(PAGE_GAUGES_7, n2k_engine_system_type(), gauge_engine() != 0);
    if (next != 0) page_show(next);
}

int32_t marker() {
    return 2;
}

constexpr GaugePage kPage = {
    .id = PAGE_GAUGES_7,
    .grid = GaugeGrid::g5,
    .key2 = boat_key,
    .key3 = gauge_show<PAGE_GAUGES_1>,
    .key4 = gauge_show<PAGE_GAUGES_4>,
    .captions = captions,
    .values = values,
    .marker = marker,
};

}  // namespace

const page_record gauge_economy_page = gauge_page_record<kPage>();
