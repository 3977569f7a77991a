/*
 * Turns readings into gauge text and numbers, and picks the page that follows in the boat key's
 * chain. The functions keep no state between calls. Those that produce text write it through
 * format_number, with NAN standing for an unknown value.
 */
#include "ui/gauges/gauge_math.h"

#include <cmath>
#include <cstdio>

#include "ui/page.h"
#include "ui/widgets/value_format.h"

void gauge_weighted_fuel_text(char* buffer, size_t size, const LiveRecord levels[4],
                              const LiveRecord capacities[4]) {
    double capacity_sum = 0.0;
    double weighted_sum = 0.0;
    int counted = 0;
    for (int k = 0; k < 4; ++k) {
        // A tank missing either reading is left out of both sums, so the average covers the rest:
        // 100 at level 80 and 50 at level 20 give 9000 / 150 = 60.
        if (!live_is_valid(levels[k]) || !live_is_valid(capacities[k])) continue;
        const double capacity = live_value_as_float(capacities[k]);
        capacity_sum += capacity;
        weighted_sum += capacity * live_value_as_float(levels[k]);
        ++counted;
    }
    // Capacities summing to 0 (tanks not configured) would divide by zero: no level is known.
    if (counted == 0 || capacity_sum == 0.0) {
        format_number(buffer, size, "%.0f", NAN);
        return;
    }
    format_number(buffer, size, "%.0f", weighted_sum / capacity_sum);
}

uint32_t gauge_engine_speed(float rpm) {
    uint32_t whole = 0;
    // The limits come before the cast, which is undefined for NaN and for values outside uint32_t.
    // 3457.8 becomes 3457, then 3450.
    if (std::isnan(rpm) || rpm <= 0.0f) {
        whole = 0;
    } else if (rpm >= 4294967296.0f) {
        whole = 0xFFFFFFFFu;
    } else {
        whole = static_cast<uint32_t>(rpm);
    }
    const uint32_t low = whole & 0xFFFFu;
    return low - low % 10;
}

void gauge_range_text(char* buffer, size_t size, float range) {
    // NAN fails the comparison and passes through as it is.
    format_number(buffer, size, "%05.1f", range > 9999.0f ? NAN : range);
}

void gauge_remaining_text(char* buffer, size_t size, float remaining) {
    format_number(buffer, size, remaining < 100.0f ? "%.1f" : "%.0f", remaining);
}

void gauge_trim_text(char* buffer, size_t size, float trim) {
    format_number(buffer, size, trim < 100.0f ? "%2.0f" : "%3.0f", trim);
}

int32_t gauge_boat_chain_next(int32_t page, uint8_t system_type, bool engine_present) {
    if (page == PAGE_GAUGES_8) return system_type == 1 ? PAGE_GAUGES_6 : PAGE_GAUGES_5;
    if (page != PAGE_GAUGES_7) return 0;
    switch (system_type) {
        // Without engine_present, type 1 goes from page 7 to 8 and then 6; with it, straight to 6.
        case 1:
            return engine_present ? PAGE_GAUGES_6 : PAGE_GAUGES_8;
        case 2:
            return engine_present ? PAGE_GAUGES_5 : PAGE_GAUGES_8;
        default:
            return 0;
    }
}
