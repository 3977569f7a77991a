/*
 * Adds up distance and fuel once per tick by the trapezoidal rule: the mean of the previous and
 * the current reading times the tick's length in hours. trip_computer_start publishes the stored
 * totals and seeds g_trip, then starts the timer. Each tick reads the live store, updates the
 * settings under their lock and publishes the new totals.
 */
#include "ui/gauges/trip_computer.h"

#include "live/live.h"
#include "os/timer.h"
#include "storage/settings.h"

namespace {

// Tied to PER_SECOND and to the 1.0f added to the trip times: another period needs all three
// changed.
constexpr uint32_t TICK_MS = 1000;
constexpr int ENGINES = 4;
constexpr float PER_SECOND = 1.0f / 3600.0f;  // hours in one second

struct Trip {
    float previous_speed = 0.0f;
    float previous_rate[ENGINES] = {};
};

// Touched by the start-up (main thread, before the timer exists) and the timer only.
Trip g_trip;

float value_of(int32_t id, int32_t instance, bool* valid) {
    LiveRecord r{};
    live_get(&r, id, instance);
    if (valid != nullptr) *valid = live_is_valid(r);
    return live_value_as_float(r);
}

void publish(int32_t id, int32_t instance, float value) {
    live_set(id, instance, &value, LIVE_TYPE_FLOAT, LIVE_STATUS_PROPRIETARY);
}

}  // namespace

void trip_computer_start() {
    publish(LIVE_DISTANCE_LOG, 0, settings_distance_log());
    for (int e = 0; e < ENGINES; ++e) {
        publish(LIVE_FUEL_USED, e, settings_fuel_used(static_cast<uint32_t>(e)));
        // Taken whether valid or not: a fresh store holds 0.
        g_trip.previous_rate[e] = value_of(LIVE_FUEL_RATE, e, nullptr);
    }
    g_trip.previous_speed = value_of(LIVE_SOG, 0, nullptr);
    // Registered last, because the first tick already needs the previous speed and rates.
    timer_register(trip_computer_tick, TICK_MS, TICK_MS);
}

void trip_computer_tick() {
    bool valid = false;
    const float speed = value_of(LIVE_SOG, 0, &valid);
    float mean = 0.0f;
    if (valid) {
        // Speeds of 30 and 42 give a mean of 36, which adds 0.01 to the log.
        mean = (speed + g_trip.previous_speed) * 0.5f;
        g_trip.previous_speed = speed;
    } else {
        // The first valid speed after a gap is therefore averaged with 0.
        g_trip.previous_speed = 0.0f;
    }
    // Only the validity of the two engine speeds is used; their values are dropped.
    bool running0 = false, running1 = false;
    value_of(LIVE_ENGINE_SPEED, 0, &running0);
    value_of(LIVE_ENGINE_SPEED, 1, &running1);
    float rate[ENGINES];
    for (int e = 0; e < ENGINES; ++e) {
        bool rate_valid = false;
        const float r = value_of(LIVE_FUEL_RATE, e, &rate_valid);
        // An invalid rate counts as 0 but is still averaged, so after a rate of 36 this tick adds
        // 0.005.
        rate[e] = rate_valid ? r : 0.0f;
    }

    // The record's lock makes each read-and-add one step; no other module is called under it.
    settings_lock();
    if (running0 || running1) {
        settings_set_trip1_time(settings_trip1_time() + 1.0f);
        settings_set_trip2_time(settings_trip2_time() + 1.0f);
    }
    const float distance = mean * PER_SECOND + settings_distance_log();
    settings_set_distance_log(distance);
    float used[ENGINES];
    for (int e = 0; e < ENGINES; ++e) {
        used[e] = (rate[e] + g_trip.previous_rate[e]) * 0.5f * PER_SECOND +
                  settings_fuel_used(static_cast<uint32_t>(e));
        settings_set_fuel_used(static_cast<uint32_t>(e), used[e]);
    }
    settings_unlock();

    // distance and used carry the sums out of the locked section, so the store gets the same
    // numbers as the settings.
    publish(LIVE_DISTANCE_LOG, 0, distance);
    for (int e = 0; e < ENGINES; ++e) {
        publish(LIVE_FUEL_USED, e, used[e]);
        g_trip.previous_rate[e] = rate[e];
    }
}
