// The calibration procedures reached from the Calibrations page: the three fluid tank pages
// (tank list, tank set-up, calibration levels) and the trim and tilt procedures, as page
// records for the start-up table. Main thread only.
#pragma once

#include "ui/page.h"

extern const page_record trim_calibration_page;
extern const page_record tilt_calibration_page;
extern const page_record fluid_tanks_page;
extern const page_record fluid_levels_page;
extern const page_record fluid_tank_setup_page;

// The volume the set-up page shows (the display's volume unit; -1.0 while unknown), and whether
// it is being edited (tests).
float fluid_setup_volume();
bool fluid_setup_editing();
