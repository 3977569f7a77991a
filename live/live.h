// The live data store: the current value of every measured or computed quantity, 103
// parameters by 4 instances, each with its own validity countdown. Writers are the NMEA 2000
// receive handlers (stack input thread), the derived values (main thread, once per frame), the
// trip computer and the aging step (signal thread). Readers copy records out; nothing hands out
// pointers into the table. One recursive mutex guards the whole table.
#pragma once

#include <cstdint>

enum LiveId : int32_t {
    LIVE_ENGINE_SPEED = 0,
    LIVE_COOLANT_TEMPERATURE = 3,
    LIVE_COOLANT_PRESSURE = 4,
    LIVE_TRIM_POSITION = 6,
    LIVE_ENGINE_HOURS = 8,
    LIVE_FUEL_RATE = 9,
    LIVE_TOTAL_FUEL_RATE = 10,
    LIVE_FUEL_LEVEL_1 = 12,
    LIVE_FUEL_LEVEL_2 = 13,
    LIVE_FUEL_LEVEL_3 = 14,
    LIVE_FUEL_LEVEL_4 = 15,
    LIVE_OIL_LEVEL_1 = 16,
    LIVE_OIL_LEVEL_2 = 17,
    LIVE_OIL_LEVEL_3 = 18,
    LIVE_OIL_LEVEL_4 = 19,
    LIVE_FUEL_VOLUME_1 = 20,
    LIVE_FUEL_VOLUME_2 = 21,
    LIVE_FUEL_VOLUME_3 = 22,
    LIVE_FUEL_VOLUME_4 = 23,
    LIVE_FUEL_REMAINING = 24,
    LIVE_RANGE = 25,
    LIVE_SOG = 26,
    LIVE_STW = 27,
    LIVE_DEPTH = 28,
    LIVE_HEADING = 29,
    LIVE_VARIATION = 30,
    LIVE_RUDDER_ANGLE = 33,
    LIVE_BATTERY_VOLTAGE = 35,
    LIVE_GEAR = 36,
    LIVE_ENGINE_OIL_LEVEL = 37,
    LIVE_ENGINE_LOAD = 38,
    LIVE_SEA_TEMPERATURE = 43,
    LIVE_EXHAUST_TEMPERATURE = 44,
    LIVE_OUTSIDE_TEMPERATURE = 45,
    LIVE_FUEL_ECONOMY = 49,
    LIVE_PGN65310_CODE = 50,
    LIVE_ENGINE_SPEED_SMOOTHED = 51,
    LIVE_FUEL_CAPACITY_1 = 52,
    LIVE_FUEL_CAPACITY_2 = 53,
    LIVE_FUEL_CAPACITY_3 = 54,
    LIVE_FUEL_CAPACITY_4 = 55,
    LIVE_OIL_CAPACITY_1 = 56,
    LIVE_OIL_CAPACITY_2 = 57,
    LIVE_OIL_CAPACITY_3 = 58,
    LIVE_OIL_CAPACITY_4 = 59,
    LIVE_FOOT_THROTTLE_PRESENT = 61,
    LIVE_FOOT_THROTTLE_SELECTED = 62,
    LIVE_STEERING_PRESENT = 63,
    LIVE_TRIM_ASSIST_OFF = 64,
    LIVE_STEERING_FLAG_A = 65,
    LIVE_STEERING_FLAG_B = 66,
    LIVE_ASSIST_LEVEL = 67,
    LIVE_ASSIST_LEVEL_ALT = 68,
    LIVE_SRC_THROTTLE_A = 69,
    LIVE_SRC_THROTTLE_B = 70,
    LIVE_SRC_STEERING = 71,
    LIVE_SRC_OTHER = 72,
    LIVE_SRC_ASSIST_ALT = 73,
    LIVE_SRC_FUEL_1 = 74,
    LIVE_SRC_FUEL_2 = 75,
    LIVE_SRC_FUEL_3 = 76,
    LIVE_SRC_FUEL_4 = 77,
    LIVE_SRC_OIL_1 = 78,
    LIVE_SRC_OIL_2 = 79,
    LIVE_SRC_OIL_3 = 80,
    LIVE_SRC_OIL_4 = 81,
    LIVE_DISTANCE_LOG = 86,
    LIVE_FUEL_USED = 87,
    LIVE_UNIT4_FIELD_1 = 88,
    LIVE_UNIT4_FIELD_2 = 89,
    LIVE_UNIT4_FIELD_3 = 90,
    LIVE_UNIT4_FIELD_4 = 91,
    LIVE_UNIT4_FIELD_5 = 92,
    LIVE_UNIT5_FIELD_1 = 93,
    LIVE_UNIT5_FIELD_2 = 94,
    LIVE_UNIT5_FIELD_3 = 95,
    LIVE_UNIT5_FIELD_4 = 96,
    LIVE_UNIT5_FIELD_5 = 97,
    LIVE_UNIT6_FIELD_1 = 98,
    LIVE_UNIT6_FIELD_2 = 99,
    LIVE_UNIT6_FIELD_3 = 100,
    LIVE_UNIT6_FIELD_4 = 101,
    LIVE_UNIT6_FIELD_5 = 102,
};

constexpr int32_t LIVE_PARAMETER_COUNT = 103;
constexpr int32_t LIVE_INSTANCE_COUNT = 4;
constexpr int32_t LIVE_TIMEOUT_MS = 5000;
constexpr int32_t LIVE_AGE_STEP_MS = 500;

enum LiveValueType : int32_t {
    LIVE_TYPE_UNSIGNED = 1,
    LIVE_TYPE_SIGNED = 2,
    LIVE_TYPE_UNSIGNED_ALT = 3,
    LIVE_TYPE_SIGNED_ALT = 4,
    LIVE_TYPE_FLOAT = 5,
};

enum LiveStatus : int32_t {
    LIVE_STATUS_PROPRIETARY = 0,  // proprietary message, source address, derived, trip, start-up
    LIVE_STATUS_STANDARD = 2,     // standard NMEA 2000 message
    LIVE_STATUS_NO_DATA = 5,      // never written, or aged out
};

struct LiveRecord {
    uint32_t value;  // bits interpreted by value_type
    uint32_t previous_value;
    uint32_t last_sample;
    int32_t value_type;
    int32_t status;
    int32_t countdown_ms;  // valid while not 0
    int32_t timeout_ms;
    int32_t unit_category;
    uint32_t timestamp_ms;
    uint32_t previous_timestamp_ms;
};

// Creates the store, registers the nine derived values as frame-start hooks of the page
// manager and the 500 ms aging timer. Called once by start-up before any writer runs.
void live_init();
// Take and release the store mutex to read several records consistently (it is recursive).
void live_lock();
void live_unlock();
// Copies the record; false (out untouched) for an id or instance outside the table.
bool live_get(LiveRecord* out, int32_t id, int32_t instance);
// Writes one 32-bit value (the bits *value_pointer holds) and reloads the countdown.
bool live_set(int32_t id, int32_t instance, const void* value_pointer, int32_t value_type,
              int32_t status);
// live_set with a float and status 0.
bool live_set_float(int32_t id, int32_t instance, const float* value_pointer);
// One write of live_set_many: the 32 bits of the value, as live_set takes them.
struct LiveWrite {
    int32_t id;
    int32_t instance;
    uint32_t bits;
    int32_t value_type;
    int32_t status;
};
// The writes one after the other, each as live_set makes it, under one hold of the mutex and
// with one reading of the clock: the values of one message, which a reader sees all or none
// of. Writes outside the table are skipped. The number written.
int32_t live_set_many(const LiveWrite* writes, int32_t count);
bool live_is_valid_id(int32_t id, int32_t instance);
bool live_is_valid(const LiveRecord& record);
float live_value_as_float(const LiveRecord& record);
// One aging step of 500 ms (software timer).
void live_age();

// The nine derived computations, each run once per frame as a frame-start hook.
void live_derive_fuel_economy();
void live_derive_total_fuel_rate();
void live_derive_fuel_volume_1();
void live_derive_fuel_volume_2();
void live_derive_fuel_volume_3();
void live_derive_fuel_volume_4();
void live_derive_fuel_remaining();
void live_derive_range();
void live_derive_smoothed_engine_speed();
