/*
 * Maps parameter ids of the live store to text names and units, and names back to ids. Both
 * lookups walk the same constant table from the start and return the first match, while a third
 * function exposes the whole table for listing. Nothing here changes at run time or reads the
 * store, so no lock is needed and the functions can be called from any thread, even before the
 * store is initialised.
 */
#include "live/live_names.h"

#include <strings.h>

#include "live/live.h"

namespace {

// Names are kept without the "live_" prefix, because the lookup by name strips it from its
// argument; an entry that began with it could not be found by its full name. Ids and names must
// both stay unique, since a later duplicate would be hidden by the first. Ids such as 1, 2 and 5
// lie inside the store's range but have no entry, so a valid id does not imply a name.
constexpr LiveName kNames[] = {
    {LIVE_ENGINE_SPEED, "engine_speed", "rpm"},
    {LIVE_COOLANT_TEMPERATURE, "coolant_temperature", "C"},
    {LIVE_COOLANT_PRESSURE, "coolant_pressure", "kPa"},
    {LIVE_TRIM_POSITION, "trim_position", "%"},
    {LIVE_ENGINE_HOURS, "engine_hours", "s"},
    {LIVE_FUEL_RATE, "fuel_rate", "L/h"},
    {LIVE_TOTAL_FUEL_RATE, "total_fuel_rate", "L/h"},
    {LIVE_FUEL_LEVEL_1, "fuel_level_1", "%"},
    {LIVE_FUEL_LEVEL_2, "fuel_level_2", "%"},
    {LIVE_FUEL_LEVEL_3, "fuel_level_3", "%"},
    {LIVE_FUEL_LEVEL_4, "fuel_level_4", "%"},
    {LIVE_OIL_LEVEL_1, "oil_level_1", "%"},
    {LIVE_OIL_LEVEL_2, "oil_level_2", "%"},
    {LIVE_OIL_LEVEL_3, "oil_level_3", "%"},
    {LIVE_OIL_LEVEL_4, "oil_level_4", "%"},
    {LIVE_FUEL_VOLUME_1, "fuel_volume_1", "L"},
    {LIVE_FUEL_VOLUME_2, "fuel_volume_2", "L"},
    {LIVE_FUEL_VOLUME_3, "fuel_volume_3", "L"},
    {LIVE_FUEL_VOLUME_4, "fuel_volume_4", "L"},
    {LIVE_FUEL_REMAINING, "fuel_remaining", "L"},
    {LIVE_RANGE, "range", "nmi"},
    {LIVE_SOG, "sog", "kn"},
    {LIVE_STW, "stw", "kn"},
    {LIVE_DEPTH, "depth", "m"},
    {LIVE_HEADING, "heading", "deg"},
    {LIVE_VARIATION, "variation", "deg"},
    {LIVE_RUDDER_ANGLE, "rudder_angle", "deg"},
    {LIVE_BATTERY_VOLTAGE, "battery_voltage", "V"},
    {LIVE_GEAR, "gear", ""},
    {LIVE_ENGINE_OIL_LEVEL, "engine_oil_level", "%"},
    {LIVE_ENGINE_LOAD, "engine_load", "%"},
    {LIVE_SEA_TEMPERATURE, "sea_temperature", "C"},
    {LIVE_EXHAUST_TEMPERATURE, "exhaust_temperature", "C"},
    {LIVE_OUTSIDE_TEMPERATURE, "outside_temperature", "C"},
    {LIVE_FUEL_ECONOMY, "fuel_economy", "L/100km"},
    {LIVE_PGN65310_CODE, "pgn65310_code", ""},
    {LIVE_ENGINE_SPEED_SMOOTHED, "engine_speed_smoothed", "rpm"},
    {LIVE_FUEL_CAPACITY_1, "fuel_capacity_1", "L"},
    {LIVE_FUEL_CAPACITY_2, "fuel_capacity_2", "L"},
    {LIVE_FUEL_CAPACITY_3, "fuel_capacity_3", "L"},
    {LIVE_FUEL_CAPACITY_4, "fuel_capacity_4", "L"},
    {LIVE_OIL_CAPACITY_1, "oil_capacity_1", "L"},
    {LIVE_OIL_CAPACITY_2, "oil_capacity_2", "L"},
    {LIVE_OIL_CAPACITY_3, "oil_capacity_3", "L"},
    {LIVE_OIL_CAPACITY_4, "oil_capacity_4", "L"},
    {LIVE_FOOT_THROTTLE_PRESENT, "foot_throttle_present", ""},
    {LIVE_FOOT_THROTTLE_SELECTED, "foot_throttle_selected", ""},
    {LIVE_STEERING_PRESENT, "steering_present", ""},
    {LIVE_TRIM_ASSIST_OFF, "trim_assist_off", ""},
    {LIVE_STEERING_FLAG_A, "steering_flag_a", ""},
    {LIVE_STEERING_FLAG_B, "steering_flag_b", ""},
    {LIVE_ASSIST_LEVEL, "assist_level", ""},
    {LIVE_ASSIST_LEVEL_ALT, "assist_level_alt", ""},
    {LIVE_SRC_THROTTLE_A, "src_throttle_a", "address"},
    {LIVE_SRC_THROTTLE_B, "src_throttle_b", "address"},
    {LIVE_SRC_STEERING, "src_steering", "address"},
    {LIVE_SRC_OTHER, "src_other", "address"},
    {LIVE_SRC_ASSIST_ALT, "src_assist_alt", "address"},
    {LIVE_SRC_FUEL_1, "src_fuel_1", "address"},
    {LIVE_SRC_FUEL_2, "src_fuel_2", "address"},
    {LIVE_SRC_FUEL_3, "src_fuel_3", "address"},
    {LIVE_SRC_FUEL_4, "src_fuel_4", "address"},
    {LIVE_SRC_OIL_1, "src_oil_1", "address"},
    {LIVE_SRC_OIL_2, "src_oil_2", "address"},
    {LIVE_SRC_OIL_3, "src_oil_3", "address"},
    {LIVE_SRC_OIL_4, "src_oil_4", "address"},
    {LIVE_DISTANCE_LOG, "distance_log", "nmi"},
    {LIVE_FUEL_USED, "fuel_used", "L"},
    {LIVE_UNIT4_FIELD_1, "unit4_field_1", ""},
    {LIVE_UNIT4_FIELD_2, "unit4_field_2", ""},
    {LIVE_UNIT4_FIELD_3, "unit4_field_3", "%"},
    {LIVE_UNIT4_FIELD_4, "unit4_field_4", "%"},
    {LIVE_UNIT4_FIELD_5, "unit4_field_5", "%"},
    {LIVE_UNIT5_FIELD_1, "unit5_field_1", ""},
    {LIVE_UNIT5_FIELD_2, "unit5_field_2", ""},
    {LIVE_UNIT5_FIELD_3, "unit5_field_3", "%"},
    {LIVE_UNIT5_FIELD_4, "unit5_field_4", "%"},
    {LIVE_UNIT5_FIELD_5, "unit5_field_5", "%"},
    {LIVE_UNIT6_FIELD_1, "unit6_field_1", ""},
    {LIVE_UNIT6_FIELD_2, "unit6_field_2", ""},
    {LIVE_UNIT6_FIELD_3, "unit6_field_3", "%"},
    {LIVE_UNIT6_FIELD_4, "unit6_field_4", "%"},
    {LIVE_UNIT6_FIELD_5, "unit6_field_5", "%"},
};

}  // namespace

// The span refers to the static table itself, so it stays valid for the whole run and the caller
// has nothing to free.
std::span<const LiveName> live_names() {
    return kNames;
}

const LiveName* live_name_of(int32_t id) {
    for (const LiveName& n : kNames) {
        // Points into the static table, so the result may be kept. Id 26 gives "sog" with unit
        // "kn"; an id without an entry, such as 1, ends in null, which callers must check for.
        if (n.id == id) return &n;
    }
    return nullptr;
}

int32_t live_id_named(const char* name) {
    if (name == nullptr) return -1;
    // The comparison stops at the end of a shorter string, so the pointer moves only when five
    // characters really matched. One prefix is removed, not several: "LIVE_SOG" becomes "SOG" and
    // finds 26, while "live_live_sog" becomes "live_sog" and finds nothing.
    if (strncasecmp(name, "live_", 5) == 0) name += 5;
    for (const LiveName& n : kNames) {
        if (strcasecmp(n.name, name) == 0) return n.id;
    }
    // No parameter has the id -1, and live_is_valid_id rejects it, so passing an unknown name's
    // result on to live_get fails cleanly instead of reading another record.
    return -1;
}
