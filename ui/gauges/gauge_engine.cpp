#include "ui/gauges/gauge_engine.h"

#include <cmath>

#include "live/live.h"
#include "ui/gauges/gauge_common.h"
#include "ui/widgets/text_style.h"
#include "ui/widgets/value_format.h"

namespace {

constexpr int32_t kMenuThrottle = 22;

bool pressure_reported(int32_t instance) {
    const LiveRecord r = gauge_read(LIVE_COOLANT_PRESSURE, instance);
    return live_value_as_float(r) >= 0.0f;
}

void captions() {
    const GaugeGeometry g = gauge_layout();
    gauge_caption(gauge_beside_x(g.W / 2, 25), g.Hc / 3 - 22, 23, TEXT_ALIGN_RIGHT, "DEG");
    gauge_unit_caption(g.W / 2, g.Hc / 3 - 22, 23, "", UNIT_TEMPERATURE);
    gauge_unit_caption(g.W / 2, (2 * g.Hc) / 3 - 22, 23, "", UNIT_FLOW);
    gauge_unit_caption(g.W, g.H - 46, 23, "", UNIT_VOLTAGE);
    gauge_unit_caption(g.W / 2, g.H - 46, 23, "", UNIT_HOURS);
    if (pressure_reported(0)) gauge_unit_caption(g.W, g.Hc / 3 - 22, 23, "", UNIT_PRESSURE);
    // One pixel lower than the layout: the load's digits stand three rows higher than it puts
    // them, and a long translation ("Accélérateur") reaching under them would still meet them.
    gauge_unit_caption(g.W, (2 * g.Hc) / 3 - 40, 23, "", UNIT_PERCENT);
    gauge_menu_caption(g.W, (2 * g.Hc) / 3 - 21, 23, kMenuThrottle, g.W / 2 - 6);
}

void values() {
    const GaugeGeometry g = gauge_layout();
    const int32_t e = gauge_engine();
    // A few pixels above the layout's rows, so that the digits' foot clears the captions below
    // and right of them ("HRS", "Throttle") instead of touching them.
    const int32_t row[3] = {g.Hc / 6 - 33, g.Hc / 3 + g.Hc / 6 - 33,
                            (2 * g.Hc) / 3 + g.Hc / 6 - 33};
    constexpr int32_t left = TEXT_ALIGN_LEFT;
    gauge_value_live(GAUGE_OBJECT_VALUE_1, kCellG3Left[0], 10, row[0], 60, left,
                     LIVE_COOLANT_TEMPERATURE, e, "%.0f");
    gauge_value_live(GAUGE_OBJECT_VALUE_2, kCellG3Left[1], 10, row[1], 60, left, LIVE_FUEL_RATE, e,
                     "%.1f");
    // Hours are kept in seconds and shown in hours whatever the units.
    LiveRecord hours{};
    live_get(&hours, LIVE_ENGINE_HOURS, e);
    char text[48];
    if (live_is_valid(hours)) {
        format_number(text, sizeof text, "%.1f", live_value_as_float(hours) / 3600.0);
    } else {
        format_number(text, sizeof text, "%.1f", NAN);
    }
    gauge_value(GAUGE_OBJECT_VALUE_3, kCellG3Left[2], 10, row[2], 60, left, text);
    if (pressure_reported(e)) {
        gauge_value_live(GAUGE_OBJECT_VALUE_4, kCellG3Right[0], g.W / 2 + 10, row[0], 60, left,
                         LIVE_COOLANT_PRESSURE, e, "%.0f");
    } else {
        gfx_erase_object(GAUGE_OBJECT_VALUE_4, GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    }
    gauge_value_live(GAUGE_OBJECT_VALUE_5, kCellG3Right[1], g.W / 2 + 10, row[1], 60, left,
                     LIVE_ENGINE_LOAD, e, "%.0f");
    gauge_value_live(GAUGE_OBJECT_VALUE_6, kCellG3Right[2], g.W / 2 + 10, row[2], 60, left,
                     LIVE_BATTERY_VOLTAGE, e, "%.1f");
}

constexpr GaugePage kPage = {
    .id = PAGE_GAUGES_4,
    .grid = GaugeGrid::g3,
    .key2 = gauge_show<PAGE_GAUGES_5>,
    .key3 = gauge_show<PAGE_GAUGES_1>,
    .key4 = gauge_show<PAGE_FAULT_LIST>,
    .bell_on_key4 = true,
    .captions = captions,
    .values = values,
};

}  // namespace

const page_record gauge_engine_page = gauge_page_record<kPage>();
