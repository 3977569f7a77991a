#include "storage/settings.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "display/lcd.h"
#include "live/live.h"
#include "os/timer.h"
#include "platform/buzzer.h"
#include "storage/settings_state.h"
#include "storage/settings_store.h"

SettingsState g_settings;

namespace {

constexpr uint32_t kCommitPeriodMs = 60000;
constexpr uint32_t kEconomyFirstMs = 1000;
constexpr uint32_t kEconomySlots = 5;
constexpr uint32_t kFuelEngines = 4;  // fuel used and trip fuel bases, per engine
constexpr uint32_t kMaxStep = 9;
constexpr uint32_t kDefaultBeepMs = 500;

// Under the record lock.
SettingsLoadSource g_load_source = SettingsLoadSource::defaults;
uint32_t g_loaded_sequence = 0;

std::atomic<SettingsChangeHook> g_change_hook{nullptr};

uint16_t body_crc(const SettingsRecord& r) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    return crc16_xmodem(bytes + SETTINGS_CRC_OFFSET, SETTINGS_RECORD_SIZE - SETTINGS_CRC_OFFSET);
}

// The CRC of zeros is zero, so a zero-filled file passes the check. No record written here is
// all zero (every write counts the sequence up), so such a record is damage, not settings.
bool record_usable(const SettingsRecord& r) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    const bool zero = std::all_of(bytes, bytes + sizeof r, [](unsigned char b) { return b == 0; });
    return !zero && r.crc == body_crc(r);
}

bool image_usable(const uint8_t* image) {
    SettingsRecord r;
    std::memcpy(&r, image, sizeof r);
    return record_usable(r);
}

// The stored period in milliseconds. Zero would make the timer a one-shot and end sampling,
// and a large value must not wrap, so the period is kept within 1 s .. about 49 days.
uint32_t economy_period_ms(uint32_t seconds) {
    const uint64_t ms = static_cast<uint64_t>(std::max<uint32_t>(seconds, 1)) * 1000u;
    return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

void register_economy_timer(uint32_t seconds) {
    timer_register(settings_economy_sample, kEconomyFirstMs, economy_period_ms(seconds));
}

float live_float(int32_t id, int32_t instance) {
    LiveRecord r{};
    return live_get(&r, id, instance) ? live_value_as_float(r) : 0.0f;
}

}  // namespace

void settings_set_change_hook(SettingsChangeHook hook) {
    g_change_hook.store(hook);
}

void settings_tell_change(SettingsChange change, uint32_t language) {
    if (const SettingsChangeHook hook = g_change_hook.load()) hook(change, language);
}

void settings_lock() {
    g_settings.lock.lock();
}
void settings_unlock() {
    g_settings.lock.unlock();
}

namespace {

// Holds the store's writer while one change is written out as several commits.
struct StoreHold {
    StoreHold() { settings_store_hold(true); }
    ~StoreHold() { settings_store_hold(false); }
    StoreHold(const StoreHold&) = delete;
    StoreHold& operator=(const StoreHold&) = delete;
};

}  // namespace

void settings_commit() {
    SettingsHold hold(g_settings.lock);
    SettingsRecord& r = g_settings.record;
    if (!g_settings.dirty) return;
    g_settings.dirty = false;
    if (body_crc(r) == r.crc) return;
    ++r.sequence;
    r.crc = body_crc(r);
    settings_store_write(0, &r, sizeof r);
}

void settings_force_commit() {
    SettingsHold hold(g_settings.lock);
    g_settings.dirty = true;
    settings_commit();
}

// The store's files are read, and the lights and the buzzer set, with the record lock released:
// the lock is the main loop's every frame, and none of those may hold it up.
void settings_load() {
    SettingsRecord r{};
    settings_store_read(0, &r, sizeof r);
    SettingsLoadSource source = SettingsLoadSource::file;
    if (!record_usable(r)) {
        // The previous generation is older but whole: better than the defaults.
        source = SettingsLoadSource::backup;
        if (settings_store_take_backup(image_usable)) {
            settings_store_read(0, &r, sizeof r);
        } else {
            source = SettingsLoadSource::defaults;
        }
    }
    {
        SettingsHold hold(g_settings.lock);
        // Damaged as it may be, the record read gives the defaults their sequence and the
        // network instances they keep.
        g_settings.record = r;
        g_load_source = source;
        live_set_engine_position(r.engine_position);
    }
    if (source == SettingsLoadSource::defaults) {
        settings_reset_defaults();
        SettingsHold hold(g_settings.lock);
        g_settings.dirty = true;
    }
    SettingsHold hold(g_settings.lock);
    g_loaded_sequence = source == SettingsLoadSource::defaults ? 0 : g_settings.record.sequence;
}

SettingsLoadReport settings_load_report() {
    SettingsHold hold(g_settings.lock);
    return {g_load_source, g_loaded_sequence, g_settings.record.sequence};
}

// The record's changes are made under the lock; the callees that may block (the lights, the
// buzzer) or come back into this module (the subscriber's texts) run after it is released.
void settings_reset_defaults() {
    uint32_t language = 0;
    {
        // Each default is written out on its own; the file gets them all at once, so that a
        // power cut among them never leaves a record half defaults, half what went before.
        const StoreHold whole;
        SettingsHold hold(g_settings.lock);
        SettingsRecord& r = g_settings.record;

        if (r.sequence == 0xFFFFFFFFu) {
            r.sequence = 0;
        } else if (r.sequence > 500000u) {
            r.sequence = 1000;
        }

        r.backlight_level = kMaxStep;
        r.key_backlight_level = 0;
        r.key_beep_off = 0;

        std::fill(std::begin(r.economy_history), std::end(r.economy_history), -1.0f);
        r.economy_next_slot = 0;
        r.economy_last_slot = 0;
        r.language = 0;
        std::fill(std::begin(r.spare_24), std::end(r.spare_24), 0u);
        std::fill(std::begin(r.spare_64), std::end(r.spare_64), 0u);
        std::fill(std::begin(r.spare_92), std::end(r.spare_92), 0u);
        r.unit_pressure = r.unit_temperature = r.unit_volume = r.unit_distance = 0;
        r.unit_flow = r.unit_speed = r.unit_depth = r.unit_kind16 = r.unit_kind15 = 0;
        r.unit_economy = r.unit_system = 0;
        r.economy_sample_period = 2;
        std::fill(std::begin(r.steering_assist), std::end(r.steering_assist), uint8_t{0});
        r.trip1_time = r.trip2_time = 0.0f;
        r.trip1_distance_base = r.trip2_distance_base = 0.0f;
        std::fill(std::begin(r.trip1_fuel_base), std::end(r.trip1_fuel_base), 0.0f);
        std::fill(std::begin(r.trip2_fuel_base), std::end(r.trip2_fuel_base), 0.0f);
        r.distance_log = 0.0f;
        std::fill(std::begin(r.fuel_used), std::end(r.fuel_used), 0.0f);

        // The U.S. preset, each unit written out on its own.
        settings_set_unit_temperature(1);
        settings_set_unit_pressure(1);
        settings_set_unit_volume(1);
        settings_set_unit_distance(1);
        settings_set_unit_flow(1);
        settings_set_unit_economy(2);
        settings_set_unit_speed(1);

        settings_set_start_page(SETTINGS_START_PAGE_FIRST);
        settings_set_engine_position(0);

        timer_unregister(settings_economy_sample);
        register_economy_timer(r.economy_sample_period);
        settings_commit();
        language = r.language;
    }
    lcd_set_backlight_from(settings_panel_level_now);
    lcd_set_aux_backlight_from(settings_key_level_now);
    buzzer_mute(false);

    buzzer_beep(kDefaultBeepMs);
    settings_tell_change(SettingsChange::defaults_restored, language);
}

void settings_apply() {
    timer_register(settings_force_commit, kCommitPeriodMs, kCommitPeriodMs);
    settings_load();
    {
        SettingsHold hold(g_settings.lock);
        SettingsRecord& r = g_settings.record;
        if (r.backlight_level > kMaxStep) settings_store_at_once(r.backlight_level, kMaxStep);
        if (r.key_backlight_level > kMaxStep) {
            settings_store_at_once(r.key_backlight_level, kMaxStep);
        }
    }
    lcd_set_backlight_from(settings_panel_level_now);
    lcd_set_aux_backlight_from(settings_key_level_now);
    settings_tell_change(SettingsChange::applied, settings_language());
}

void settings_start_economy_timer() {
    register_economy_timer(settings_economy_sample_period());
}

void settings_economy_sample() {
    LiveRecord sample{};
    const bool valid = live_get(&sample, LIVE_FUEL_ECONOMY, 0) && live_is_valid(sample);
    const float value = valid ? live_value_as_float(sample) : 0.0f;

    SettingsHold hold(g_settings.lock);
    SettingsRecord& r = g_settings.record;
    // A stored slot beyond the history is treated as the wrap, never used as an index.
    if (r.economy_next_slot >= kEconomySlots) {
        r.economy_next_slot = 0;
        r.economy_last_slot = kEconomySlots - 1;
    }
    if (!valid) return;
    const uint32_t slot = r.economy_next_slot;
    g_settings.dirty = true;
    r.economy_history[slot] = value;
    r.economy_last_slot = slot;
    r.economy_next_slot = slot + 1;
    settings_commit();
}

bool settings_reset_trip(uint32_t trip) {
    if (trip != 1 && trip != 2) return false;
    const float distance = live_float(LIVE_DISTANCE_LOG, 0);
    // Every engine's: the trip page counts the fuel of all four.
    float fuel[kFuelEngines];
    for (uint32_t e = 0; e < kFuelEngines; ++e)
        fuel[e] = live_float(LIVE_FUEL_USED, static_cast<int32_t>(e));

    const StoreHold whole;
    SettingsHold hold(g_settings.lock);
    SettingsRecord& r = g_settings.record;
    const bool first = trip == 1;
    (first ? r.trip1_time : r.trip2_time) = 0.0f;
    float* fuel_base = first ? r.trip1_fuel_base : r.trip2_fuel_base;
    // Engines 2 and 3 go out with the stores that follow, which write the record as a whole.
    fuel_base[2] = fuel[2];
    fuel_base[3] = fuel[3];
    settings_store_at_once(first ? r.trip1_distance_base : r.trip2_distance_base, distance);
    settings_store_at_once(fuel_base[0], fuel[0]);
    settings_store_at_once(fuel_base[1], fuel[1]);
    return true;
}
