// Getters and setters of the settings record, each with its write-out rule.
#include <algorithm>
#include <iterator>

#include "display/lcd.h"
#include "storage/settings.h"
#include "storage/settings_state.h"
#include "ui/page.h"

namespace {

// The top brightness step, used both to limit what the setters store and to bound the index into
// the two level tables.
constexpr uint32_t kMaxStep = 9;

// The return value is copied while the lock is still held. Each call locks by itself, so two
// getters in a row may straddle another thread's change; take settings_lock around them when the
// values must belong together.
template <typename Field>
Field get(Field SettingsRecord::*field) {
    SettingsHold hold(g_settings.lock);
    return g_settings.record.*field;
}

// Leaves the dirty byte alone. Since a commit writes out the whole record, the value also goes
// along with the next field stored at once, whichever that is.
template <typename Field>
void set_plain(Field SettingsRecord::*field, Field value) {
    SettingsHold hold(g_settings.lock);
    g_settings.record.*field = value;
}

// Makes no comparison: storing an equal value still sets the dirty byte and runs a commit, and the
// CRC check there decides whether anything is written out.
template <typename Field>
void set_at_once(Field SettingsRecord::*field, Field value) {
    SettingsHold hold(g_settings.lock);
    settings_store_at_once(g_settings.record.*field, value);
}

// Element of an array field; 0 outside the array.
template <typename Element, size_t N>
Element get_element(Element (SettingsRecord::*field)[N], uint32_t index) {
    // Needs no lock, as N is fixed by the field's type: steering_assist has N = 4, so index 3 is
    // read and index 4 answers 0.
    if (index >= N) return Element{};
    SettingsHold hold(g_settings.lock);
    return (g_settings.record.*field)[index];
}

template <typename Element, size_t N>
void set_element_plain(Element (SettingsRecord::*field)[N], uint32_t index, Element value) {
    if (index >= N) return;
    SettingsHold hold(g_settings.lock);
    (g_settings.record.*field)[index] = value;
}

// Stores the step only when it changed, then applies the record's level every time, with the
// lock released.
void set_step(uint32_t SettingsRecord::*field, uint32_t step, void (*apply)(uint32_t (*)()),
              uint32_t (*level)()) {
    // Limited before the comparison, so a request for 12 with 9 already stored counts as unchanged
    // and commits nothing.
    step = std::min(step, kMaxStep);
    {
        // The inner block ends this hold before the light is set.
        SettingsHold hold(g_settings.lock);
        if (g_settings.record.*field != step) {
            settings_store_at_once(g_settings.record.*field, step);
        }
    }
    // Passes the function, not a number. If one thread stores 3 and another then stores 7, a light
    // write that asks after both gets the level of step 7, even when it was started for the 3.
    apply(level);
}

}  // namespace

// Limits the step again although the setter already did: a record loaded from the store may hold a
// larger one, which would index past the table.
uint32_t settings_panel_level_now() {
    SettingsHold hold(g_settings.lock);
    return LCD_PANEL_STEP_LEVEL[std::min(g_settings.record.backlight_level, kMaxStep)];
}
uint32_t settings_key_level_now() {
    SettingsHold hold(g_settings.lock);
    return LCD_AUX_STEP_LEVEL[std::min(g_settings.record.key_backlight_level, kMaxStep)];
}

uint32_t settings_crc() {
    return get(&SettingsRecord::crc);
}
uint32_t settings_sequence() {
    return get(&SettingsRecord::sequence);
}

uint32_t settings_language() {
    return get(&SettingsRecord::language);
}
void settings_set_language(uint32_t language) {
    SettingsHold hold(g_settings.lock);
    // An unchanged language skips the dirty byte and the commit too, so this call then carries no
    // waiting plain stores out with it.
    if (g_settings.record.language != language) {
        settings_store_at_once(g_settings.record.language, language);
    }
}

uint32_t settings_backlight_level() {
    return get(&SettingsRecord::backlight_level);
}
void settings_set_backlight_level(uint32_t step) {
    set_step(&SettingsRecord::backlight_level, step, lcd_set_backlight_from,
             settings_panel_level_now);
}
uint32_t settings_key_backlight_level() {
    return get(&SettingsRecord::key_backlight_level);
}
void settings_set_key_backlight_level(uint32_t step) {
    set_step(&SettingsRecord::key_backlight_level, step, lcd_set_aux_backlight_from,
             settings_key_level_now);
}

uint32_t settings_key_beep_off() {
    return get(&SettingsRecord::key_beep_off);
}
void settings_toggle_key_beep_off() {
    // One hold spans the read and the store, so two toggles from different threads cancel out
    // instead of both acting on the same old value.
    SettingsHold hold(g_settings.lock);
    const uint32_t toggled = g_settings.record.key_beep_off == 0 ? 1 : 0;
    settings_store_at_once(g_settings.record.key_beep_off, toggled);
}

// A slot past 4 answers 0.0, which differs from the -1.0 of an empty slot and looks like a sample,
// so callers keep to 0..4.
float settings_economy_history(uint32_t slot) {
    return get_element(&SettingsRecord::economy_history, slot);
}
// May be 5, meaning that the next sample wraps to slot 0, so it is not always a valid slot for
// settings_economy_history.
uint32_t settings_economy_next_slot() {
    return get(&SettingsRecord::economy_next_slot);
}
uint32_t settings_economy_last_slot() {
    return get(&SettingsRecord::economy_last_slot);
}
uint32_t settings_economy_sample_period() {
    return get(&SettingsRecord::economy_sample_period);
}

uint8_t settings_unit_pressure() {
    return get(&SettingsRecord::unit_pressure);
}
uint8_t settings_unit_temperature() {
    return get(&SettingsRecord::unit_temperature);
}
uint8_t settings_unit_volume() {
    return get(&SettingsRecord::unit_volume);
}
uint8_t settings_unit_distance() {
    return get(&SettingsRecord::unit_distance);
}
uint8_t settings_unit_flow() {
    return get(&SettingsRecord::unit_flow);
}
uint8_t settings_unit_speed() {
    return get(&SettingsRecord::unit_speed);
}
uint8_t settings_unit_depth() {
    return get(&SettingsRecord::unit_depth);
}
// The record holds unit_kind16 before unit_kind15 (offsets 83 and 84); access by member name keeps
// the two getters independent of that order.
uint8_t settings_unit_kind15() {
    return get(&SettingsRecord::unit_kind15);
}
uint8_t settings_unit_kind16() {
    return get(&SettingsRecord::unit_kind16);
}
uint8_t settings_unit_economy() {
    return get(&SettingsRecord::unit_economy);
}
uint8_t settings_unit_system() {
    return get(&SettingsRecord::unit_system);
}
// Each unit setter commits by itself: changing three units makes three write-outs and moves the
// sequence on by 3, while the store's writer thread merges those that fall within its interval
// into one file.
void settings_set_unit_pressure(uint8_t unit) {
    set_at_once(&SettingsRecord::unit_pressure, unit);
}
void settings_set_unit_temperature(uint8_t unit) {
    set_at_once(&SettingsRecord::unit_temperature, unit);
}
void settings_set_unit_volume(uint8_t unit) {
    set_at_once(&SettingsRecord::unit_volume, unit);
}
void settings_set_unit_distance(uint8_t unit) {
    set_at_once(&SettingsRecord::unit_distance, unit);
}
void settings_set_unit_flow(uint8_t unit) {
    set_at_once(&SettingsRecord::unit_flow, unit);
}
void settings_set_unit_speed(uint8_t unit) {
    set_at_once(&SettingsRecord::unit_speed, unit);
}
void settings_set_unit_economy(uint8_t unit) {
    set_at_once(&SettingsRecord::unit_economy, unit);
}
// Sets no dirty byte, so a caller that wants it written out promptly follows it with a force
// commit.
void settings_set_unit_system(uint8_t system) {
    set_plain(&SettingsRecord::unit_system, system);
}

uint8_t settings_steering_assist(uint32_t instance) {
    return get_element(&SettingsRecord::steering_assist, instance);
}
void settings_set_steering_assist(uint32_t instance, uint8_t state) {
    set_element_plain(&SettingsRecord::steering_assist, instance, state);
}

float settings_trip1_time() {
    return get(&SettingsRecord::trip1_time);
}
float settings_trip2_time() {
    return get(&SettingsRecord::trip2_time);
}
// A power cut before the next commit loses the time added since the last one.
void settings_set_trip1_time(float seconds) {
    set_plain(&SettingsRecord::trip1_time, seconds);
}
void settings_set_trip2_time(float seconds) {
    set_plain(&SettingsRecord::trip2_time, seconds);
}
float settings_trip1_distance_base() {
    return get(&SettingsRecord::trip1_distance_base);
}
float settings_trip2_distance_base() {
    return get(&SettingsRecord::trip2_distance_base);
}
float settings_trip1_fuel_base(uint32_t engine) {
    return get_element(&SettingsRecord::trip1_fuel_base, engine);
}
float settings_trip2_fuel_base(uint32_t engine) {
    return get_element(&SettingsRecord::trip2_fuel_base, engine);
}
float settings_distance_log() {
    return get(&SettingsRecord::distance_log);
}
// Every call that changes the distance writes out the whole record, and so takes along trip times
// and fuel used that were stored plainly before it.
void settings_set_distance_log(float nautical_miles) {
    set_at_once(&SettingsRecord::distance_log, nautical_miles);
}
float settings_fuel_used(uint32_t engine) {
    return get_element(&SettingsRecord::fuel_used, engine);
}
void settings_set_fuel_used(uint32_t engine, float litres) {
    set_element_plain(&SettingsRecord::fuel_used, engine, litres);
}

uint8_t settings_engine_position() {
    return get(&SettingsRecord::engine_position);
}
void settings_set_engine_position(uint8_t position) {
    set_at_once(&SettingsRecord::engine_position, position);
}

uint8_t settings_start_page() {
    // One copy is both checked and returned, so a store from another thread in between cannot slip
    // an unchecked page through. The lock is already released when page_is_gauge, which belongs to
    // another module, is called.
    const uint8_t page = get(&SettingsRecord::start_page);
    // Only the answer is replaced; the record keeps the stored byte.
    if (!page_is_gauge(page)) return PAGE_GAUGES_1;
    return page;
}
void settings_set_start_page(uint8_t page) {
    set_plain(&SettingsRecord::start_page, page);
}

uint8_t settings_n2k_system_instance() {
    return get(&SettingsRecord::n2k_system_instance);
}
void settings_set_n2k_system_instance(uint32_t instance) {
    // Checked at full width, before the cast: 256 would otherwise narrow to 0 and be stored as a
    // valid instance.
    if (instance > 15) return;
    set_at_once(&SettingsRecord::n2k_system_instance, static_cast<uint8_t>(instance));
}
uint8_t settings_n2k_device_instance() {
    return get(&SettingsRecord::n2k_device_instance);
}
void settings_set_n2k_device_instance(uint8_t instance) {
    set_at_once(&SettingsRecord::n2k_device_instance, instance);
}
