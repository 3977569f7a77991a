// The built-in factory correction tables (inside the calibration module only).
#pragma once

#include <array>

#include "io/calib.h"

using CalibTable = std::array<CalibRow, CALIB_ROWS>;
using CalibTables = std::array<CalibTable, CALIB_TABLES>;

extern const CalibTables CALIB_FACTORY;
