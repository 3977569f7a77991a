#include "ui/gauges/gauges_home.h"

#include "gfx/text.h"
#include "ui/texts/texts.h"

#include <cmath>

#include "live/live.h"
#include "ui/gauges/gauge_common.h"
#include "ui/gauges/gauge_math.h"
#include "ui/texts/text_metrics.h"
#include "ui/widgets/text_style.h"
#include "ui/widgets/value_format.h"

namespace {

constexpr int32_t kMenuTrim = 36;
constexpr int32_t kMenuFuel = 24;
constexpr size_t kTextBytes = 48;
// The size-25 captions of the lower row stood on the grid's bottom rule at He - 20; three
// pixels higher they sit inside the cell like the upper row's.
constexpr int32_t kLowerCaptionRise = 23;

void weighted_fuel(int32_t object_id, GaugeCell cell, int32_t x, int32_t y, int32_t size) {
    LiveRecord levels[4];
    LiveRecord capacities[4];
    for (int32_t k = 0; k < 4; ++k) {
        levels[k] = gauge_read(LIVE_FUEL_LEVEL_1 + k, 0);
        capacities[k] = gauge_read(LIVE_FUEL_CAPACITY_1 + k, 0);
    }
    char text[kTextBytes];
    gauge_weighted_fuel_text(text, sizeof text, levels, capacities);
    gauge_value(object_id, cell, x, y, size, TEXT_ALIGN_CENTRE, text);
}

// Captions of the right column stay inside it.
int32_t right_column_width() {
    return kCellG1TopRight.x1 - kCellG1TopRight.x0 - 4;
}

void speed_captions() {
    const GaugeGeometry g = gauge_layout();
    gauge_unit_caption(g.W * 60 / 100, g.Hc / 2 - 23, 25, "", UNIT_SPEED);
    gauge_unit_caption(g.W * 60 / 100, g.He - kLowerCaptionRise, 25, "", UNIT_ENGINE_SPEED);
}

void trim_caption() {
    const GaugeGeometry g = gauge_layout();
    gauge_unit_caption(g.W, g.Hc / 2 - 20, text_metrics_caption_font_size(),
                       localized_text(TextTable::menu, kMenuTrim), UNIT_PERCENT,
                       right_column_width());
}

// Page 21.
void captions_21() {
    const GaugeGeometry g = gauge_layout();
    speed_captions();
    trim_caption();
    gauge_unit_caption(g.W, g.He - kLowerCaptionRise, 25,
                       localized_text(TextTable::menu, kMenuFuel), UNIT_PERCENT,
                       right_column_width());
}

void values_21() {
    const GaugeGeometry g = gauge_layout();
    const int32_t right = g.W * 60 / 100 + g.W / 5;
    gauge_draw_speeds();
    gauge_value_live(GAUGE_OBJECT_VALUE_1, kCellG1TopRight, right, 12, 86, TEXT_ALIGN_CENTRE,
                     LIVE_TRIM_POSITION, gauge_engine(), "%.0f");
    weighted_fuel(GAUGE_OBJECT_VALUE_2, kCellG1BottomRight, right, g.Hc / 2 + g.Hc / 4 - 43, 86);
}

// Page 22.
void captions_22() {
    const GaugeGeometry g = gauge_layout();
    speed_captions();
    gauge_unit_caption(g.W, (g.Hc / 3) * 2 - 41, 25, "", UNIT_PERCENT);
    gauge_menu_caption(g.W, (g.Hc / 3 - 10) * 2, text_metrics_caption_font_size(), kMenuTrim,
                       right_column_width());
    gauge_unit_caption(g.W, g.Hc / 3 - 47, 22, "", UNIT_PERCENT);
    gauge_menu_caption(g.W, g.Hc / 3 - 21, 22, kMenuFuel, right_column_width());
    // The fuel rate's cell is a third of the column high: its caption in the size of the fuel
    // cell's (22, not 25) stays clear of the digits above it and of the bottom rule.
    gauge_unit_caption(g.W, g.He - 20, 22, "", UNIT_FLOW);
}

void values_22() {
    const GaugeGeometry g = gauge_layout();
    const int32_t right = g.W * 60 / 100 + g.W / 5;
    gauge_draw_speeds();
    // A few pixels above the layout's rows: the fuel rate's digits ran into the flow caption
    // under them and the fuel level's nearly met its own.
    constexpr int32_t kRise = 3;
    weighted_fuel(GAUGE_OBJECT_VALUE_1, kCellG2Right[0], right, g.Hc / 6 - 30 - kRise, 60);
    gauge_value_live(GAUGE_OBJECT_VALUE_2, kCellG2Right[1], right, g.Hc / 3 + g.Hc / 6 - 30 - kRise,
                     60, TEXT_ALIGN_CENTRE, LIVE_TRIM_POSITION, gauge_engine(), "%.0f");
    gauge_value_live(GAUGE_OBJECT_VALUE_3, kCellG2Right[2], right,
                     (g.Hc / 3) * 2 + g.Hc / 6 - 30 - kRise, 60, TEXT_ALIGN_CENTRE, LIVE_FUEL_RATE,
                     gauge_engine(), "%.1f");
}

// Page 23.
void captions_23() {
    speed_captions();
    trim_caption();
}

// The lower right cell holds the coolant pressure, or the engine temperature where the engine
// reports no pressure (a value below 0); its caption changes with it, so both are one object.
void coolant_cell() {
    const GaugeGeometry g = gauge_layout();
    const int32_t e = gauge_engine();
    const LiveRecord pressure = gauge_read(LIVE_COOLANT_PRESSURE, e);
    const bool no_pressure = live_is_valid(pressure) && live_value_as_float(pressure) < 0.0f;
    gfx_erase_object(GAUGE_OBJECT_VALUE_3, GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    char caption[kTextBytes] = "";
    if (no_pressure) {
        gauge_label(GAUGE_OBJECT_VALUE_3, gauge_beside_x(g.W, 25), g.He - 20, 20, TEXT_ALIGN_RIGHT,
                    "DEG", 0x0000);
        unit_label(caption, sizeof caption, "", UNIT_TEMPERATURE);
    } else {
        unit_label(caption, sizeof caption, "", UNIT_PRESSURE);
    }
    gauge_label(GAUGE_OBJECT_VALUE_3, g.W, g.He - 20, 20, TEXT_ALIGN_RIGHT, caption, 0x0000);
    const LiveRecord shown = no_pressure ? gauge_read(LIVE_COOLANT_TEMPERATURE, e) : pressure;
    char text[kTextBytes];
    format_value(text, sizeof text, "%.0f", &shown);
    gauge_value(GAUGE_OBJECT_VALUE_2, kCellG1BottomRight, g.W * 60 / 100 + g.W / 5,
                g.Hc / 2 + g.Hc / 4 - 43, 86, TEXT_ALIGN_CENTRE, text);
}

void values_23() {
    const GaugeGeometry g = gauge_layout();
    gauge_draw_speeds();
    const LiveRecord trim = gauge_read(LIVE_TRIM_POSITION, gauge_engine());
    char text[kTextBytes];
    gauge_trim_text(text, sizeof text, live_is_valid(trim) ? live_value_as_float(trim) : NAN);
    gauge_value(GAUGE_OBJECT_VALUE_1, kCellG1TopRight, g.W * 60 / 100 + g.W / 5, 12, 86,
                TEXT_ALIGN_CENTRE, text);
    coolant_cell();
}

int32_t marker_1() {
    return 1;
}
int32_t marker_2() {
    return 2;
}
int32_t marker_3() {
    return 3;
}

constexpr GaugePage kPage21 = {
    .id = PAGE_GAUGES_1,
    .grid = GaugeGrid::g1,
    .key2 = gauge_show<PAGE_GAUGES_5>,
    .key3 = gauge_show<PAGE_GAUGES_2>,
    .key4 = gauge_show<PAGE_GAUGES_4>,
    .captions = captions_21,
    .values = values_21,
    .marker = marker_1,
    .home_chain = true,
};
constexpr GaugePage kPage22 = {
    .id = PAGE_GAUGES_2,
    .grid = GaugeGrid::g2,
    .key2 = gauge_show<PAGE_GAUGES_5>,
    .key3 = gauge_show<PAGE_GAUGES_3>,
    .key4 = gauge_show<PAGE_GAUGES_4>,
    .captions = captions_22,
    .values = values_22,
    .marker = marker_2,
    .home_chain = true,
};
constexpr GaugePage kPage23 = {
    .id = PAGE_GAUGES_3,
    .grid = GaugeGrid::g1,
    .key2 = gauge_show<PAGE_GAUGES_5>,
    .key3 = gauge_show<PAGE_GAUGES_1>,
    .key4 = gauge_show<PAGE_GAUGES_4>,
    .captions = captions_23,
    .values = values_23,
    .marker = marker_3,
    .home_chain = true,
};

}  // namespace

const page_record gauges_home_1_page = gauge_page_record<kPage21>();
const page_record gauges_home_2_page = gauge_page_record<kPage22>();
const page_record gauges_home_3_page = gauge_page_record<kPage23>();
