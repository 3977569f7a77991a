// The nine derived values, recomputed once per frame on the main thread. Each holds the store
// mutex from its first read to its write, so that its inputs belong to one moment. A result is
// written only when its inputs are valid; otherwise it ages out like any other record.
#include <atomic>
#include <cstdint>

#include "live/live.h"

namespace {

constexpr float kKmPerNm = 1.852f;
constexpr float kSmoothing = 0.9f;
constexpr float kPercent = 100.0f;
constexpr float kZeroRate = 0.00001f;
constexpr float kJump = 100.0f;

// Written by whoever changes the settings record, read by the main thread's frame.
std::atomic<int32_t> g_engine_position{0};

struct Reading {
    bool valid;
    float value;
    int32_t type;
};

Reading read(int32_t id, int32_t instance) {
    LiveRecord r{};
    if (!live_get(&r, id, instance)) return {false, 0.0f, 0};
    return {live_is_valid(r), live_value_as_float(r), r.value_type};
}

void write(int32_t id, int32_t instance, float value) {
    live_set_float(id, instance, &value);
}

class StoreLock {
  public:
    StoreLock() { live_lock(); }
    ~StoreLock() { live_unlock(); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
};

void derive_fuel_volume(int32_t tank) {
    StoreLock lock;
    const Reading level = read(LIVE_FUEL_LEVEL_1 + tank, 0);
    if (!level.valid) return;
    // The capacity is used as stored, valid or not: tank senders announce it rarely.
    const Reading capacity = read(LIVE_FUEL_CAPACITY_1 + tank, 0);
    write(LIVE_FUEL_VOLUME_1 + tank, 0, level.value * capacity.value / kPercent);
}

}  // namespace

void live_derive_fuel_economy() {
    StoreLock lock;
    const Reading rate = read(LIVE_TOTAL_FUEL_RATE, 0);
    const Reading sog = read(LIVE_SOG, 0);
    if (!rate.valid || !sog.valid) return;
    write(LIVE_FUEL_ECONOMY, 0, rate.value * kPercent / (sog.value * kKmPerNm));
}

void live_derive_total_fuel_rate() {
    StoreLock lock;
    float sum = 0.0f;
    bool any = false;
    for (int32_t engine = 0; engine < LIVE_INSTANCE_COUNT; ++engine) {
        const Reading rate = read(LIVE_FUEL_RATE, engine);
        if (!rate.valid) continue;
        sum += rate.value;
        any = true;
    }
    if (any) write(LIVE_TOTAL_FUEL_RATE, 0, sum);
}

void live_derive_fuel_volume_1() {
    derive_fuel_volume(0);
}
void live_derive_fuel_volume_2() {
    derive_fuel_volume(1);
}
void live_derive_fuel_volume_3() {
    derive_fuel_volume(2);
}
void live_derive_fuel_volume_4() {
    derive_fuel_volume(3);
}

void live_derive_fuel_remaining() {
    StoreLock lock;
    float sum = 0.0f;
    bool any = false;
    for (int32_t tank = 0; tank < 4; ++tank) {
        const Reading volume = read(LIVE_FUEL_VOLUME_1 + tank, 0);
        if (!volume.valid) continue;
        sum += volume.value;
        any = true;
    }
    if (any) write(LIVE_FUEL_REMAINING, 0, sum);
}

void live_derive_range() {
    StoreLock lock;
    const Reading rate = read(LIVE_TOTAL_FUEL_RATE, 0);
    const Reading remaining = read(LIVE_FUEL_REMAINING, 0);
    const Reading sog = read(LIVE_SOG, 0);
    if (!rate.valid || !remaining.valid || !sog.valid) return;
    const float divisor = rate.value == 0.0f ? kZeroRate : rate.value;
    // Through km and back: the two factors cancel only up to single-precision rounding, and the
    // range shown must not change in its last digit from what the display always showed.
    const float range = sog.value * kKmPerNm * remaining.value / divisor / kKmPerNm;
    write(LIVE_RANGE, 0, range);
}

void live_set_engine_position(int32_t position) {
    g_engine_position.store(position);
}

void live_derive_smoothed_engine_speed() {
    const int32_t p = g_engine_position.load();
    if (p < 0 || p >= LIVE_INSTANCE_COUNT) return;
    StoreLock lock;
    const Reading speed = read(LIVE_ENGINE_SPEED, p);
    if (!speed.valid) return;
    if (speed.type != LIVE_TYPE_FLOAT) {
        write(LIVE_ENGINE_SPEED_SMOOTHED, p, 0.0f);
        return;
    }
    const float current = read(LIVE_ENGINE_SPEED_SMOOTHED, p).value;
    const float d = speed.value - current;
    const float next =
        (d > kJump || d < -kJump) ? speed.value : current + d * kSmoothing / kPercent;
    write(LIVE_ENGINE_SPEED_SMOOTHED, p, next);
}
