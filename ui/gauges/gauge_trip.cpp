/*
 * Draws the two trips side by side, each column showing distance, run time and fuel. values copies
 * each trip's settings into a Trip, and trip_values sets them against the running totals in the
 * live store. Distance and fuel are differences from a stored base, while the time is shown as
 * stored. kPage ties the captions, values and keys together for the shared gauge code.
 */
#include "ui/gauges/gauge_trip.h"

#include <cmath>

#include "live/live.h"
#include "n2k/n2k.h"
#include "storage/settings.h"
#include "ui/gauges/gauge_common.h"
#include "ui/gauges/gauge_math.h"
#include "ui/texts/texts.h"
#include "ui/widgets/text_style.h"
#include "ui/widgets/value_format.h"

namespace {

constexpr int32_t kMenuTrip1 = 67;
constexpr int32_t kMenuTrip2 = 68;
constexpr int32_t kMenuDistance = 69;
constexpr int32_t kMenuRunTime = 70;
constexpr int32_t kMenuFuelConsumed = 71;
constexpr size_t kTextBytes = 48;

// title_x is the column's left side and x its right edge, from which the units and the row
// captions are placed. The offsets 45, 30 and 60 are those of trip_values and must change with
// them.
void trip_captions(int32_t title, int32_t title_x, int32_t x) {
    const GaugeGeometry g = gauge_layout();
    const int32_t half = g.W / 2 - 10;
    gauge_caption(title_x, 5, 16, TEXT_ALIGN_LEFT, localized_text(TextTable::menu, title));
    // The title shares this row, so the distance caption gets only the width the title leaves,
    // less 8 pixels.
    gauge_menu_caption(x - 5, 5, 16, kMenuDistance,
                       half - gauge_text_width(16, localized_text(TextTable::menu, title)) - 8);
    // Each unit stands in the gap its value's right-aligned anchor leaves at the cell's end.
    gauge_unit_caption(x, g.Hc / 3 - 16, 16, "", UNIT_DISTANCE, 45 - 4);
    gauge_menu_caption(x - 5, g.Hc / 3 + 5, 16, kMenuRunTime, half);
    gauge_unit_caption(x, (2 * g.Hc) / 3 - 16, 16, "", UNIT_HOURS, 30 - 4);
    gauge_menu_caption(x - 5, (2 * g.Hc) / 3 + 5, 16, kMenuFuelConsumed, half);
    gauge_unit_caption(x, g.H - 40, 16, "", UNIT_VOLUME, 60 - 4);
}

void captions() {
    const GaugeGeometry g = gauge_layout();
    trip_captions(kMenuTrip1, 5, g.W / 2);
    trip_captions(kMenuTrip2, g.W / 2 + 5, g.W);
}

float fuel_used(int32_t engine) {
    LiveRecord r{};
    live_get(&r, LIVE_FUEL_USED, engine);
    return live_value_as_float(r);
}

constexpr int32_t kEngines = LIVE_INSTANCE_COUNT;

// The bases are totals in the live store's own units, not yet converted; time is elapsed seconds,
// not a base.
struct Trip {
    float distance_base, time, fuel_base[kEngines];
};

// Uses three consecutive object ids from first_object on, so the second trip starts at
// GAUGE_OBJECT_VALUE_4.
void trip_values(const Trip& t, int32_t x, int32_t column, int32_t first_object) {
    const GaugeGeometry g = gauge_layout();
    const GaugeCell* cells = column == 0 ? kCellG3Left : kCellG3Right;
    char text[kTextBytes];
    LiveRecord log{};
    live_get(&log, LIVE_DISTANCE_LOG, 0);
    // The base is subtracted before the conversion, while both are in the log's unit. An invalid
    // log gives NAN instead of a distance made from the base alone.
    const double distance =
        live_is_valid(log)
            ? convert_value(live_value_as_float(log) - t.distance_base, UNIT_DISTANCE)
            : NAN;
    format_number(text, sizeof text, "%.1f", distance);
    gauge_value(first_object, cells[0], x - 45, 28, 48, TEXT_ALIGN_RIGHT, text);
    // Seconds become hours: 5400 shows as 1.5.
    format_number(text, sizeof text, "%.1f", t.time / 3600.0f);
    gauge_value(first_object + 1, cells[1], x - 30, g.Hc / 3 + 28, 48, TEXT_ALIGN_RIGHT, text);
    // Every engine's fuel since the reset: an engine the boat does not have has used none.
    float fuel = 0.0f;
    for (int32_t e = 0; e < kEngines; ++e)
        fuel += fuel_used(e) - t.fuel_base[e];
    // With 120 and 30 used against bases of 100 and 25, 25 is converted.
    format_number(text, sizeof text, "%.1f", convert_value(fuel, UNIT_VOLUME));
    gauge_value(first_object + 2, cells[2], x - 60, (2 * g.Hc) / 3 + 28, 48, TEXT_ALIGN_RIGHT,
                text);
}

void values() {
    const GaugeGeometry g = gauge_layout();
    Trip trip1 = {settings_trip1_distance_base(), settings_trip1_time(), {}};
    Trip trip2 = {settings_trip2_distance_base(), settings_trip2_time(), {}};
    for (int32_t e = 0; e < kEngines; ++e) {
        trip1.fuel_base[e] = settings_trip1_fuel_base(static_cast<uint32_t>(e));
        trip2.fuel_base[e] = settings_trip2_fuel_base(static_cast<uint32_t>(e));
    }
    trip_values(trip1, g.W / 2, 0, GAUGE_OBJECT_VALUE_1);
    trip_values(trip2, g.W, 1, GAUGE_OBJECT_VALUE_4);
}

void boat_key() {
    const int32_t next =
        gauge_boat_chain_next(PAGE_GAUGES_8, n2k_engine_system_type(), gauge_engine() != 0);
    // 0 means that no page follows, and the key then does nothing.
    if (next != 0) page_show(next);
}

int32_t marker() {
    return 3;
}

// Must stay constexpr, as it is a template argument of gauge_page_record.
constexpr GaugePage kPage = {
    .id = PAGE_GAUGES_8,
    .grid = GaugeGrid::g3,
    .key2 = boat_key,
    .key3 = gauge_show<PAGE_GAUGES_1>,
    .key4 = gauge_show<PAGE_GAUGES_4>,
    .captions = captions,
    .values = values,
    .marker = marker,
};

}  // namespace

const page_record gauge_trip_page = gauge_page_record<kPage>();
