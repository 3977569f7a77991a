// The calibration procedures reached from the Calibrations page: the three fluid tank pages
// (tank list, tank set-up, calibration levels) and the trim and tilt procedures. Registration
// with the page manager, in the page order of start-up. Main thread only.
#pragma once

void trim_calibration_page_register();
void tilt_calibration_page_register();
void fluid_tanks_page_register();
void fluid_levels_page_register();
void fluid_tank_setup_page_register();

// The volume the set-up page shows (the display's volume unit; -1.0 while unknown), and whether
// it is being edited (tests).
float fluid_setup_volume();
bool fluid_setup_editing();
