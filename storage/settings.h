// The settings record: everything the display remembers across power cycles (preferences,
// its role on the network, trip and fuel-economy accumulators), one 176-byte record kept in
// memory and written out to offset 0 of the settings store (storage/settings_store.h), whose
// writer thread puts it on flash.
//
// Threads: the main thread (pages, menus), software-timer callbacks on the signal thread (the
// 60-second commit, economy sampling, the trip computer) and the NMEA 2000 receive handlers.
// One recursive mutex inside the module serialises them; getters cost one uncontended lock.
// The main loop takes it every frame, so it is held only for the record: nothing here blocks on
// flash (a write-out is a memory copy into the store), and the lights and the buzzer are set
// after it is released.
//
// Writing out: a setter marked "at once" below sets the dirty byte, stores and commits; a plain
// store reaches the store with the next commit that finds the dirty byte set, at the latest
// with the 60-second force commit. A commit writes out only when the content changed (the CRC
// over bytes 4..175 differs from the stored one); each write-out increments the sequence.
#pragma once

#include <cstdint>

#include "storage/crc16.h"

// The texts and the pages, in the layer above, follow the record when it changes as a whole:
// the texts take its language, the pages redraw or leave the units page. The record tells its one
// subscriber, which start-up registers before settings_apply, after it has set the lights and the
// buzzer (below it, called directly); with no subscriber the record changes all the same.
enum class SettingsChange {
    applied,            // loaded and applied at start-up: language is the record's
    defaults_restored,  // language is the default's
    unit_system,        // a preset applied and written out: the units page is left
};
using SettingsChangeHook = void (*)(SettingsChange change, uint32_t language);
void settings_set_change_hook(SettingsChangeHook hook);

// Start-up, once, after settings_store_open: registers the 60-second force commit, loads the
// record (defaults when its CRC does not match) and applies the backlight levels, correcting a
// stored level above 9, then tells the subscriber (which requests a full redraw when the page
// manager runs).
void settings_apply();
// Copies the record from the store; on a CRC mismatch restores the defaults (keeping the
// network instances) and leaves the dirty byte set.
void settings_load();
void settings_commit();

// What the last load found, for the diagnostics: the record it started from (the file's, the
// backup's taken over a damaged one, or the defaults) and that record's sequence; and the
// record's sequence now, which counts every write-out since.
enum class SettingsLoadSource : uint8_t { file, backup, defaults };
struct SettingsLoadReport {
    SettingsLoadSource source;
    uint32_t loaded_sequence;
    uint32_t sequence;
};
SettingsLoadReport settings_load_report();
// Sets the dirty byte, then commits: written out if anything changed since the last write-out.
void settings_force_commit();
// "Restore Defaults": U.S. units, English, full panel backlight, key illumination off, the
// economy timer restarted, a 500 ms beep. The network instances are kept; the sequence goes on
// (an erased 0xFFFFFFFF restarts at 0, anything above 500000 at 1000).
void settings_reset_defaults();

// Multi-field reads and read-modify-writes (trip computer): hold the record lock around them.
// Recursive, so every call of this header may be made while holding it; never call another
// module while holding it (the live data store calls in here under its own lock).
void settings_lock();
void settings_unlock();

// Unit-system presets, in the order the units page lists them.
enum SettingsUnitSystem : uint32_t {
    SETTINGS_UNITS_US = 0,
    SETTINGS_UNITS_METRIC = 1,
    SETTINGS_UNITS_IMPERIAL = 2,
    SETTINGS_UNITS_NAUTICAL = 3,
};
// Main thread (units page): stores the preset's units (each at once), then unit_system, force
// commits and tells the subscriber, which goes back to the previous page (page_back). The
// caller does neither of the last two. False, with nothing changed, for an unknown preset.
bool settings_apply_unit_system(uint32_t preset);

// "Reset Trip 1" / "Reset Trip 2" (trip 1 or 2): time 0, distance base from the live distance
// log, fuel bases of all four engines from the live fuel used. False for another trip number.
bool settings_reset_trip(uint32_t trip);

// Fuel-economy history: the timer callback takes one sample of live fuel economy (instance 0)
// when it is valid. Start-up registers it with first delay 1000 ms and the stored period.
void settings_economy_sample();
void settings_start_economy_timer();

// Getters return the stored values, except that start_page reads as 21 when it is not a gauge
// page.
// Indexed getters answer 0 for an index outside the array; indexed setters ignore it.
uint32_t settings_crc();
uint32_t settings_sequence();

uint32_t settings_language();
void settings_set_language(uint32_t language);  // at once; nothing when unchanged

// Brightness steps 0..9 (a larger value becomes 9). The setter stores the step at once when it
// differs and applies the record's level to the backlight every time, after releasing the lock
// (so a slow light write holds up no reader of the record; the light still ends at the record's
// step whichever thread changed it last).
uint32_t settings_backlight_level();
void settings_set_backlight_level(uint32_t step);
uint32_t settings_key_backlight_level();
void settings_set_key_backlight_level(uint32_t step);

// 1 when the key beep is silenced. The toggle turns 0 into 1 and anything else into 0, at once.
uint32_t settings_key_beep_off();
void settings_toggle_key_beep_off();

// Fuel-economy history, slots 0..4 (-1.0 marks an empty slot).
float settings_economy_history(uint32_t slot);
uint32_t settings_economy_next_slot();
uint32_t settings_economy_last_slot();
uint32_t settings_economy_sample_period();  // seconds

// Units: the preset setters store at once; unit_system is a plain store.
uint8_t settings_unit_pressure();
uint8_t settings_unit_temperature();
uint8_t settings_unit_volume();
uint8_t settings_unit_distance();
uint8_t settings_unit_flow();
uint8_t settings_unit_speed();
uint8_t settings_unit_depth();
uint8_t settings_unit_kind15();
uint8_t settings_unit_kind16();
uint8_t settings_unit_economy();
uint8_t settings_unit_system();
void settings_set_unit_pressure(uint8_t unit);
void settings_set_unit_temperature(uint8_t unit);
void settings_set_unit_volume(uint8_t unit);
void settings_set_unit_distance(uint8_t unit);
void settings_set_unit_flow(uint8_t unit);
void settings_set_unit_speed(uint8_t unit);
void settings_set_unit_economy(uint8_t unit);
void settings_set_unit_system(uint8_t system);

// Per engine instance 0..3; plain store.
uint8_t settings_steering_assist(uint32_t instance);
void settings_set_steering_assist(uint32_t instance, uint8_t state);

// Trip computer totals. Times and fuel used are plain stores, the distance log at once.
float settings_trip1_time();
float settings_trip2_time();
void settings_set_trip1_time(float seconds);
void settings_set_trip2_time(float seconds);
float settings_trip1_distance_base();
float settings_trip2_distance_base();
float settings_trip1_fuel_base(uint32_t engine);
float settings_trip2_fuel_base(uint32_t engine);
float settings_distance_log();
void settings_set_distance_log(float nautical_miles);
float settings_fuel_used(uint32_t engine);
void settings_set_fuel_used(uint32_t engine, float litres);

// The engine this display stands for (0..3), at once.
uint8_t settings_engine_position();
void settings_set_engine_position(uint8_t position);

// Gauge page shown after start, by page id, plain store. The record keeps one of the eight
// gauge pages' ids; the page ids are the pages' and are checked against these where the pages
// are registered. The getter gives the first for anything else.
constexpr uint8_t SETTINGS_START_PAGE_FIRST = 21;
constexpr uint8_t SETTINGS_START_PAGE_LAST = 28;
uint8_t settings_start_page();
void settings_set_start_page(uint8_t page);

// NMEA 2000 NAME instances, at once. A system instance above 15 is ignored. The getter returns
// the stored byte (255 on a store never written); the NAME uses it masked to 4 bits.
uint8_t settings_n2k_system_instance();
void settings_set_n2k_system_instance(uint32_t instance);
uint8_t settings_n2k_device_instance();
void settings_set_n2k_device_instance(uint8_t instance);
