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

// A volume in the display's volume unit as the sender takes it, in 0.1 L: the whole units
// times 10, then litres unchanged, gallons multiplied up and rounded up; 0 for an unknown
// unit, a volume below zero or not a number; the largest 32-bit value when it would not fit.
uint32_t fluid_capacity_to_sender(float volume, uint8_t unit_volume);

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
