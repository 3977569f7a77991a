/*
 * Keeps the run's calibration choices in one file-local record and does the arithmetic between the
 * volumes a page shows and what a tank's sender is told. Functions that index the record check
 * tank and row first, so a bad index reads a default or changes nothing. Capacities from either
 * source pass through one rounding and clamping step, then leave through a replaceable send
 * function. The tank list belongs to its caller: a refresh must fill in presence before moving or
 * listing has anything to work on, and scroll counts positions among present tanks, not tank
 * indices.
 */
#include "ui/calibration/fluid_tanks.h"

#include <cmath>

#include "live/live.h"
#include "n2k/n2k.h"
#include "storage/settings.h"
#include "ui/texts/texts.h"

namespace {

struct FluidState {
    int32_t chosen_tank = 0;
    // One entry is written per tank: if FLUID_TANKS grew without this list, the added tanks would
    // start at 0 levels instead of 2.
    int32_t points[FLUID_TANKS] = {2, 2, 2, 2, 2, 2, 2, 2};
    bool done[FLUID_TANKS][FLUID_LEVELS_MAX] = {};
    FluidSend send = nullptr;
};
FluidState g_fluid;

bool tank_in_range(int32_t tank) {
    return tank >= 0 && tank < FLUID_TANKS;
}

// Position of a present tank among the present ones, counted from 0; -1 when absent.
int32_t position_of(const FluidTankList& list, int32_t tank) {
    if (!tank_in_range(tank) || !list.present[tank]) return -1;
    int32_t position = 0;
    for (int32_t t = 0; t < tank; ++t)
        position += list.present[t] ? 1 : 0;
    return position;
}

}  // namespace

int32_t fluid_tank_count(uint8_t system_type) {
    return system_type == 2 ? 3 : system_type == 1 ? FLUID_TANKS : 0;
}

int32_t fluid_capacity_id(uint8_t system_type, int32_t tank) {
    if (tank < 0 || tank >= fluid_tank_count(system_type)) return -1;
    // In type 2, tank 2 jumps to the first oil record; type 1 adds the index for all its tanks,
    // which relies on the live ids running consecutively in tank order.
    if (system_type == 2) return tank == 2 ? LIVE_OIL_CAPACITY_1 : LIVE_FUEL_CAPACITY_1 + tank;
    return LIVE_FUEL_CAPACITY_1 + tank;
}

uint8_t fluid_tank_type(uint8_t system_type, int32_t tank) {
    const int32_t first_oil = system_type == 2 ? 2 : 4;
    return tank >= first_oil ? FLUID_TYPE_OIL : FLUID_TYPE_FUEL;
}

const char* fluid_tank_name(uint8_t system_type, int32_t tank) {
    if (tank < 0 || tank >= fluid_tank_count(system_type)) return "";
    // Ids 12 to 14 are used here; fluid_level_text() starts at 15.
    if (tank < 2 || system_type == 2) return localized_text(TextTable::general, 12 + tank);
    // The first-generation system's further tanks have no translated names.
    static constexpr const char* kFixed[] = {"Fuel Tank 3", "Fuel Tank 4", "Aux Oil 1",
                                             "Aux Oil 2",   "Aux Oil 3",   "Aux Oil 4"};
    return kFixed[tank - 2];
}

uint8_t fluid_unit_volume() {
    const uint8_t unit = settings_unit_volume();
    return unit <= 2 ? unit : 0;
}

namespace {

uint32_t tenths_in_field(double tenths) {
    // Written as a negated comparison because any comparison with NaN is false; converting NaN or
    // a negative value to unsigned would be undefined.
    if (!(tenths >= 0.0)) return 0;  // negative or not a number
    const double rounded = std::round(tenths);
    // The limit is tested in double, before the cast, since a value beyond 32 bits must not reach
    // the conversion.
    return rounded >= static_cast<double>(FLUID_CAPACITY_MAX) ? FLUID_CAPACITY_MAX
                                                              : static_cast<uint32_t>(rounded);
}

}  // namespace

uint32_t fluid_capacity_to_sender(float volume, uint8_t unit_volume) {
    // The tenth the operator sees is the one sent: 117.4 gallons go out as 117.4, not 117.
    const double shown = std::round(static_cast<double>(volume) * 10.0) / 10.0;
    // Factors are tenths of a litre per unit: 117.4 US gallons give 4444.07 and go out as 4444.
    switch (unit_volume) {
        case 1:
            return tenths_in_field(shown * 37.8541);
        case 2:
            return tenths_in_field(shown * 45.4609);
        default:
            return tenths_in_field(shown * 10.0);
    }
}

uint32_t fluid_capacity_tenths(float litres) {
    return tenths_in_field(static_cast<double>(litres) * 10.0);
}

bool fluid_send(uint32_t tank, uint8_t fluid_type, uint8_t code_a, uint8_t code_b,
                uint32_t capacity) {
    const FluidSend send = g_fluid.send != nullptr ? g_fluid.send : n2k_send_tank_config;
    return send(tank, fluid_type, code_a, code_b, capacity);
}

void fluid_set_send(FluidSend send) {
    g_fluid.send = send;
}

float fluid_volume_plus(float volume, float step) {
    return volume + step;
}

float fluid_volume_minus_press(float volume) {
    const float v = volume - 1.0f;
    return v > 0.0f ? v : 0.0f;
}

float fluid_volume_minus_hold(float volume) {
    const float v = volume - 5.0f;
    // From 6.5 a step gives 1.5, but 6.0 stays as it is because 1.0 is not above the limit.
    return v > 1.0f ? v : volume;
}

int32_t fluid_next_points(int32_t points) {
    if (points > 4) return 2;
    const int32_t next = points + 1;
    return next == 4 ? 5 : next;
}

FluidLevelCode fluid_level_code(int32_t rows, int32_t row) {
    switch (rows) {
        case 2:
            // Rows are spread over the quarters by 4 / (rows - 1): two rows give 0 and 4, three
            // give 0, 2 and 4, five give each quarter.
            if (row == 0 || row == 1) return {static_cast<uint8_t>(row * 4), 0};
            break;
        case 3:
            if (row >= 0 && row <= 2) return {static_cast<uint8_t>(row * 2), 1};
            break;
        case 5:
            if (row >= 0 && row <= 4) return {static_cast<uint8_t>(row), 2};
            break;
        default:
            break;
    }
    const uint8_t b = rows == 5 ? 2 : rows == 3 ? 1 : 0;
    return {255, b};
}

int32_t fluid_level_text(int32_t rows, int32_t row) {
    const FluidLevelCode code = fluid_level_code(rows, row);
    return code.a <= 4 ? 15 + code.a : -1;
}

int32_t fluid_chosen_tank() {
    return g_fluid.chosen_tank;
}

void fluid_set_chosen_tank(int32_t tank) {
    g_fluid.chosen_tank = tank_in_range(tank) ? tank : 0;
}

int32_t fluid_points(int32_t tank) {
    return tank_in_range(tank) ? g_fluid.points[tank] : 2;
}

void fluid_cycle_points(int32_t tank) {
    if (!tank_in_range(tank)) return;
    g_fluid.points[tank] = fluid_next_points(g_fluid.points[tank]);
    // A row means another level once the count changes: row 1 is full with two levels but half
    // with three.
    for (bool& d : g_fluid.done[tank])
        d = false;
}

bool fluid_level_done(int32_t tank, int32_t row) {
    return tank_in_range(tank) && row >= 0 && row < FLUID_LEVELS_MAX && g_fluid.done[tank][row];
}

void fluid_set_level_done(int32_t tank, int32_t row) {
    if (tank_in_range(tank) && row >= 0 && row < FLUID_LEVELS_MAX) g_fluid.done[tank][row] = true;
}

void fluid_reset() {
    // The send function alone is carried over, so a fake survives a reset.
    const FluidSend send = g_fluid.send;
    g_fluid = FluidState{};
    g_fluid.send = send;
}

bool fluid_list_refresh(FluidTankList* list, const bool* present, int32_t read) {
    for (int32_t t = 0; t < read && t < FLUID_TANKS; ++t)
        list->present[t] = present[t];
    int32_t count = 0;
    for (bool p : list->present)
        count += p ? 1 : 0;
    list->count = count;
    if (count == list->last_count) return false;
    for (int32_t t = 0; t < FLUID_TANKS; ++t) {
        if (list->present[t]) {
            list->selected = t;
            list->scroll = 0;
            break;
        }
    }
    list->last_count = count;
    return true;
}

void fluid_list_previous(FluidTankList* list) {
    const int32_t old_position = position_of(*list, list->selected);
    for (int32_t t = list->selected - 1; t >= 0; --t) {
        if (!list->present[t]) continue;
        list->selected = t;
        // Only a selection on the top visible row moves the window: with scroll 2, going from
        // position 2 to 1 makes scroll 1.
        if (old_position == list->scroll && list->scroll > 0) --list->scroll;
        return;
    }
}

void fluid_list_next(FluidTankList* list) {
    for (int32_t t = list->selected + 1; t < FLUID_TANKS; ++t) {
        if (!list->present[t]) continue;
        list->selected = t;
        // With scroll 0 the rows show positions 0 to 5, so reaching position 6 makes scroll 1.
        if (position_of(*list, t) >= list->scroll + FLUID_VISIBLE_ROWS) ++list->scroll;
        return;
    }
}

int32_t fluid_list_visible(const FluidTankList& list, int32_t tanks[FLUID_VISIBLE_ROWS]) {
    int32_t shown = 0;
    int32_t position = 0;
    for (int32_t t = 0; t < FLUID_TANKS && shown < FLUID_VISIBLE_ROWS; ++t) {
        if (!list.present[t]) continue;
        // Position also counts the present tanks scrolled past: with all eight present and scroll
        // 2, tanks 2 to 7 are listed.
        if (position++ >= list.scroll) tanks[shown++] = t;
    }
    return shown;
}

void fluid_list_leave(FluidTankList* list) {
    // With a zero here, the next refresh that finds a tank sees a changed count and selects
    // afresh.
    list->last_count = 0;
}
