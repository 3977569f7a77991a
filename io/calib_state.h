// The calibration module's tables and bespoke data (inside the module only).
#pragma once

#include "io/calib_factory.h"

struct CalibVoltagePoint {
    uint16_t volts;
    float hundredths;
};

struct CalibBespoke {
    CalibVoltagePoint point[CALIB_POINTS];
    CalibRow row[CALIB_POINTS][CALIB_POINT_ROWS];
};

struct CalibState {
    CalibTables tables;  // starts as the factory data; only the adjusted columns change
    CalibBespoke bespoke;
};

CalibState& calib_state();
CalibBespoke calib_default_bespoke();
