// Unit-system presets of the units page.
#include <iterator>

#include "storage/settings.h"
#include "storage/settings_state.h"

namespace {

constexpr uint8_t KEEP = 0xFF;  // the preset leaves this unit as it is

struct UnitPreset {
    uint8_t pressure, temperature, volume, distance, flow, economy, speed;
};

constexpr UnitPreset kPresets[] = {
    {1, 1, 1, 1, 1, 2, 1},                 // U.S.
    {0, 0, 0, 2, 0, 0, 2},                 // Metric
    {1, 0, 2, 1, 2, 1, 1},                 // Imperial
    {KEEP, KEEP, KEEP, 0, KEEP, KEEP, 0},  // Nautical; economy from the previous system
};

// Nautical economy unit by the system chosen before: nautical miles per the gallon or litre
// of that system.
constexpr uint8_t kNauticalEconomy[] = {3, 5, 4, KEEP};

void store(void (*setter)(uint8_t), uint8_t unit) {
    if (unit != KEEP) setter(unit);
}

}  // namespace

bool settings_apply_unit_system(uint32_t preset) {
    if (preset >= std::size(kPresets)) return false;
    UnitPreset p = kPresets[preset];
    if (preset == SETTINGS_UNITS_NAUTICAL) {
        const uint8_t previous = settings_unit_system();
        p.economy = previous < std::size(kNauticalEconomy) ? kNauticalEconomy[previous] : KEEP;
    }
    store(settings_set_unit_pressure, p.pressure);
    store(settings_set_unit_temperature, p.temperature);
    store(settings_set_unit_volume, p.volume);
    store(settings_set_unit_distance, p.distance);
    store(settings_set_unit_flow, p.flow);
    store(settings_set_unit_economy, p.economy);
    store(settings_set_unit_speed, p.speed);
    settings_set_unit_system(static_cast<uint8_t>(preset));
    settings_force_commit();
    settings_tell_change(SettingsChange::unit_system);
    return true;
}
