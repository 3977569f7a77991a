// Resistive sender conversion: readings of resistive inputs into ohms, either by a plain
// formula on the bank's reference readings or corrected with a table chosen by the battery
// voltage: the factory tables, or those tables adjusted with bespoke measurements stored in the
// serial EEPROM.
//
//   mode 0, 1: plain formulas      mode 2: factory correction      mode 3: bespoke correction
//
// Conversion and the bespoke application run on the I/O board's link thread; the setters and
// getters of the bespoke data are for the link thread or a stopped link. Messages go to
// standard output.
#pragma once

#include <cstdint>

// One row of a correction table; 20 bytes, the layout of the built-in data.
struct CalibRow {
    float raw;      // reading (ohms by mode 1) at the true resistance
    uint16_t real;  // true resistance, ohms
    uint16_t pad;
    float scale;      // real / raw
    float adj_raw;    // raw after the bespoke adjustment
    float adj_scale;  // real / adj_raw
};
static_assert(sizeof(CalibRow) == 20);

constexpr int CALIB_TABLES = 89;  // 10.00 V to 32.00 V in 0.25 V steps
constexpr int CALIB_ROWS = 27;    // 0, 10 .. 50, 100 .. 2100 ohms
constexpr int CALIB_POINTS = 4;   // bespoke voltage points
constexpr int CALIB_POINT_ROWS = 7;
constexpr uint32_t CALIB_RECORD_ID = 0xC0A1FACE;
constexpr uint16_t CALIB_RECORD_VERSION = 10;
constexpr int CALIB_RECORD_SIZE = 200;

// Ohms (never negative) for a bank's smoothed reading, with the link's current mode, the
// bank's smoothed reference readings and the battery voltage. Under the link mutex.
float calib_convert_resistance(int bank, float reading);
// The same from explicit inputs: refs are the five smoothed reference readings of the bank,
// battery the uncorrected battery voltage.
float calib_resistance(int mode, float reading, const float refs[5], float battery);

// Reads the record from the EEPROM and adjusts every factory table with it; 1 on success.
int calib_load_bespoke();
// 1 when the record was read completely and is valid; only then does it replace the bespoke
// data in memory.
int calib_read_eeprom();
// Writes the bespoke data as a record and syncs the partition; reports by message only.
void calib_write_eeprom();

void calib_set_point(int table, int row, float raw, uint16_t real);
void calib_get_point(int table, int row, float* raw, uint16_t* real, float* scale);
void calib_set_voltage(int point, float hundredths, uint16_t volts);
void calib_get_voltage(int point, float* hundredths, uint16_t* volts, float* scale);
void calib_dump();

// The factory table k as it stands (bespoke columns included); null outside 0..88.
const CalibRow* calib_table(int k);
// Back to the built-in tables and the default bespoke data (tests).
void calib_reset();
