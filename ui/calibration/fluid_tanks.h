// The fluid calibration's model: which tanks an engine system offers and how they are named,
// the volume the senders are told, the calibration levels per tank for this run, and the tank
// list of the Fluid Tanks page. Nothing here is stored in the settings record: the senders keep
// the calibration. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t FLUID_TANKS = 8;
constexpr int32_t FLUID_LEVELS_MAX = 5;
constexpr int32_t FLUID_VISIBLE_ROWS = 6;
constexpr uint8_t FLUID_TYPE_FUEL = 0;
constexpr uint8_t FLUID_TYPE_OIL = 4;
constexpr uint8_t FLUID_CODE_NONE = 15;

// Tank indices an engine system type offers: 3 (type 2), 8 (type 1), 0 (no module known).
int32_t fluid_tank_count(uint8_t system_type);
// The live capacity record that proves the tank present; -1 when the type has no such tank.
int32_t fluid_capacity_id(uint8_t system_type, int32_t tank);
// The fluid type code the tank's sender is told: fuel or oil.
uint8_t fluid_tank_type(uint8_t system_type, int32_t tank);
// The tank's name in the current language ("" for a tank the type does not offer).
const char* fluid_tank_name(uint8_t system_type, int32_t tank);

// The display's volume unit as the calibration pages show and send volumes: 0 litres, 1 US
// gallons, 2 imperial gallons; a stored value the display does not know reads as litres, as the
// gauge pages convert and label it (the stored byte is kept).
uint8_t fluid_unit_volume();

// A volume as the operator sees it in the display's volume unit (to one decimal) as the sender
// takes it: tenths of a litre, rounded to the nearest. 0 for a volume below zero or not a
// number; beyond the field, the largest capacity it carries (0xFFFFFFFF is "not available").
uint32_t fluid_capacity_to_sender(float volume, uint8_t unit_volume);
// A capacity the sender reported (the live record, litres) in tenths of a litre, unchanged to
// the field's resolution.
uint32_t fluid_capacity_tenths(float litres);
constexpr uint32_t FLUID_CAPACITY_MAX = 0xFFFFFFFEu;

// Sends a tank configuration (n2k_send_tank_config, or a fake in tests); true when sent.
using FluidSend = bool (*)(uint32_t tank, uint8_t fluid_type, uint8_t code_a, uint8_t code_b,
                           uint32_t capacity);
bool fluid_send(uint32_t tank, uint8_t fluid_type, uint8_t code_a, uint8_t code_b,
                uint32_t capacity);
// Null restores n2k_send_tank_config (tests).
void fluid_set_send(FluidSend send);

// The volume edit: plus adds, a minus press never goes below 0.0, a held minus steps only
// while the result stays above 1.0.
float fluid_volume_plus(float volume, float step);
float fluid_volume_minus_press(float volume);
float fluid_volume_minus_hold(float volume);

// The next number of calibration levels: 2 -> 3 -> 5 -> 2.
int32_t fluid_next_points(int32_t points);

// Level code a (quarters, 0 empty .. 4 full; 255 for a row the count does not have) and set
// code b (0 two-point, 1 three-point, 2 five-point) of a level row.
struct FluidLevelCode {
    uint8_t a;
    uint8_t b;
};
FluidLevelCode fluid_level_code(int32_t rows, int32_t row);
// The general text of a level row ("Set 0% Fluid Level" ...); -1 outside the count.
int32_t fluid_level_text(int32_t rows, int32_t row);

// The state shared by the three pages, for this run.
int32_t fluid_chosen_tank();
void fluid_set_chosen_tank(int32_t tank);
int32_t fluid_points(int32_t tank);
// Steps the tank's number of levels and forgets which levels were sent.
void fluid_cycle_points(int32_t tank);
bool fluid_level_done(int32_t tank, int32_t row);
void fluid_set_level_done(int32_t tank, int32_t row);
// Everything back to start-up (tests).
void fluid_reset();

// The Fluid Tanks page's list: the tanks present, the selection and the first visible position
// among the present tanks.
struct FluidTankList {
    bool present[FLUID_TANKS] = {};
    int32_t count = 0;
    int32_t last_count = 0;
    int32_t selected = 0;  // tank index
    int32_t scroll = 0;    // position among the present tanks of the first visible row
};
// Takes the presence of the tanks read (tanks beyond `read` keep their state). True when the
// count changed: the first present tank is then selected and the list scrolled to the top.
bool fluid_list_refresh(FluidTankList* list, const bool* present, int32_t read);
// The nearest present tank below or above the selection, without wrapping, scrolling by one
// to keep it visible.
void fluid_list_previous(FluidTankList* list);
void fluid_list_next(FluidTankList* list);
// The tanks of the visible rows, top to bottom; returns how many (at most 6).
int32_t fluid_list_visible(const FluidTankList& list, int32_t tanks[FLUID_VISIBLE_ROWS]);
// Leaving with back: the next visit selects the first present tank again.
void fluid_list_leave(FluidTankList* list);
