/*
 * Holds a fixed table of records, indexed by parameter and instance, behind one mutex. Writes
 * store raw 32-bit values with a type tag and reload a countdown; a periodic step runs the
 * countdowns down, and a record counts as valid until its own reaches zero. Readers get copies and
 * turn the bits into a float by the tag. Initialisation must come first, since it creates the
 * mutex and registers both the derived computations and the aging step.
 */
#include "live/live.h"

#include <array>
#include <cstring>

#include "os/clock.h"
#include "os/mutex.h"
#include "os/timer.h"
#include "ui/page.h"

namespace {

// Unit category of each parameter (the same for all four instances).
constexpr std::array<int32_t, LIVE_PARAMETER_COUNT> kUnitCategory = {
    9,  1,  0,  1,  0,  4,  4,  11, 7,  5,   // 0..9
    5,  0,  4,  4,  4,  4,  4,  4,  4,  4,   // 10..19
    2,  2,  2,  2,  2,  3,  10, 10, 14, 15,  // 20..29
    16, 14, 15, 16, 2,  11, 13, 4,  4,  4,   // 30..39
    4,  4,  4,  1,  1,  1,  3,  7,  7,  6,   // 40..49
    12, 9,  2,  2,  2,  2,  2,  2,  2,  2,   // 50..59
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 60..69
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 70..79
    12, 12, 12, 12, 12, 12, 3,  2,  12, 12,  // 80..89
    4,  4,  4,  12, 12, 4,  4,  4,  12, 12,  // 90..99
    4,  4,  4,                               // 100..102
};

struct LiveStore {
    // Recursive: the derived values hold it across several reads and a write.
    OsMutex mutex = nullptr;
    LiveRecord records[LIVE_PARAMETER_COUNT][LIVE_INSTANCE_COUNT];
};

LiveStore g_live;

// Registered in this order. The tank volumes stand before the remaining fuel that sums them, and
// that stands before the range, which reads it; keep such inputs ahead of their users when adding
// an entry.
constexpr PageHook kDerived[] = {
    live_derive_fuel_economy,   live_derive_total_fuel_rate, live_derive_fuel_volume_1,
    live_derive_fuel_volume_2,  live_derive_fuel_volume_3,   live_derive_fuel_volume_4,
    live_derive_fuel_remaining, live_derive_range,           live_derive_smoothed_engine_speed,
};

}  // namespace

void live_init() {
    if (g_live.mutex == nullptr) os_mutex_create(&g_live.mutex);
    OsMutexGuard guard(&g_live.mutex);
    for (int32_t id = 0; id < LIVE_PARAMETER_COUNT; ++id) {
        for (LiveRecord& r : g_live.records[id]) {
            // The reset leaves the countdown at 0, so a record is invalid until its first write;
            // the signed type makes its zero bits convert to 0.0.
            r = LiveRecord{};
            r.value_type = LIVE_TYPE_SIGNED_ALT;
            r.status = LIVE_STATUS_NO_DATA;
            r.timeout_ms = LIVE_TIMEOUT_MS;
            r.unit_category = kUnitCategory[id];
        }
    }
    for (PageHook hook : kDerived)
        page_hook_add(PAGE_HOOK_FRAME_START, hook);
    timer_register(live_age, LIVE_AGE_STEP_MS, LIVE_AGE_STEP_MS);
}

void live_lock() {
    os_mutex_lock(&g_live.mutex);
}
void live_unlock() {
    os_mutex_unlock(&g_live.mutex);
}

bool live_is_valid_id(int32_t id, int32_t instance) {
    return id >= 0 && id < LIVE_PARAMETER_COUNT && instance >= 0 && instance < LIVE_INSTANCE_COUNT;
}

bool live_get(LiveRecord* out, int32_t id, int32_t instance) {
    if (out == nullptr || !live_is_valid_id(id, instance)) return false;
    OsMutexGuard guard(&g_live.mutex);
    *out = g_live.records[id][instance];
    return true;
}

namespace {

// Under the mutex, for an id and instance inside the table.
void write_locked(int32_t id, int32_t instance, uint32_t bits, int32_t value_type, int32_t status,
                  uint32_t now) {
    LiveRecord& r = g_live.records[id][instance];
    // The old timestamp and value must be saved before they are overwritten. Only the bits of the
    // previous value are kept, not its type, so the two may differ in type if a writer changes it.
    r.previous_timestamp_ms = r.timestamp_ms;
    r.timestamp_ms = now;
    // With the default 5000 ms this allows ten aging steps. The first may come right after the
    // write, so a value lasts between about 4.5 and 5 seconds.
    r.countdown_ms = r.timeout_ms;
    r.status = status;
    r.previous_value = r.value;
    r.last_sample = bits;
    r.value = bits;
    r.value_type = value_type;
}

}  // namespace

bool live_set(int32_t id, int32_t instance, const void* value_pointer, int32_t value_type,
              int32_t status) {
    if (value_pointer == nullptr || !live_is_valid_id(id, instance)) return false;
    uint32_t bits;
    // Copies exactly four bytes whatever the type, so value_pointer must have four readable bytes;
    // a float 1.0 is stored as 0x3F800000.
    std::memcpy(&bits, value_pointer, sizeof bits);
    const uint32_t now = clock_ms();
    OsMutexGuard guard(&g_live.mutex);
    write_locked(id, instance, bits, value_type, status, now);
    return true;
}

int32_t live_set_many(const LiveWrite* writes, int32_t count) {
    if (writes == nullptr || count <= 0) return 0;
    const uint32_t now = clock_ms();
    int32_t written = 0;
    OsMutexGuard guard(&g_live.mutex);
    for (int32_t i = 0; i < count; ++i) {
        const LiveWrite& w = writes[i];
        if (!live_is_valid_id(w.id, w.instance)) continue;
        // If a batch names the same record twice, the later write wins and the earlier one becomes
        // its previous value.
        write_locked(w.id, w.instance, w.bits, w.value_type, w.status, now);
        ++written;
    }
    return written;
}

bool live_set_float(int32_t id, int32_t instance, const float* value_pointer) {
    return live_set(id, instance, value_pointer, LIVE_TYPE_FLOAT, LIVE_STATUS_PROPRIETARY);
}

bool live_is_valid(const LiveRecord& record) {
    return record.countdown_ms != 0;
}

float live_value_as_float(const LiveRecord& record) {
    switch (record.value_type) {
        case LIVE_TYPE_UNSIGNED:
        case LIVE_TYPE_UNSIGNED_ALT:
            return static_cast<float>(record.value);
        case LIVE_TYPE_SIGNED:
        case LIVE_TYPE_SIGNED_ALT:
            // The tag decides the meaning of equal bits: 0xFFFFFFFF is -1.0 here, but about
            // 4294967296.0 as unsigned.
            return static_cast<float>(static_cast<int32_t>(record.value));
        case LIVE_TYPE_FLOAT: {
            float f;
            std::memcpy(&f, &record.value, sizeof f);
            return f;
        }
        default:
            return 0.0f;
    }
}

void live_age() {
    OsMutexGuard guard(&g_live.mutex);
    for (auto& row : g_live.records) {
        for (LiveRecord& r : row) {
            // For example, 700 goes to 200, then to -300, which is raised to 0. The value itself
            // stays in the record after expiry, so readers that care must test validity.
            if (r.countdown_ms != 0) r.countdown_ms -= LIVE_AGE_STEP_MS;
            // A countdown not a multiple of the step must not skip past zero.
            if (r.countdown_ms < 0) r.countdown_ms = 0;
            if (r.countdown_ms == 0) r.status = LIVE_STATUS_NO_DATA;
        }
    }
}
