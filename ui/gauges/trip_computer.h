// The trip computer: once a second it integrates speed over ground into the distance log and
// each engine's fuel rate into its fuel used, keeps the totals in the settings record and
// publishes them in the live data store, and counts the trip times while an engine runs.
#pragma once

// Start-up, once, after the settings are applied and the live data store exists: publishes the
// stored totals, remembers the current rates, registers the one-second timer.
void trip_computer_start();
// Software timer (signal thread), every 1000 ms.
void trip_computer_tick();
