// The fault display: faults reported on the network pop up over the gauge pages, serious ones
// sound the alarm cadence (buzzer and the I/O board's output 2) until the operator
// acknowledges them, and the fault list page pages through every active fault.
//
// Reports arrive on the receive thread, timeouts and the cadence run on the timer service, the
// rest on the main thread; the active list (ui/fault_list.h) is shared under its mutex. Every
// entry point does nothing before fault_display_init.
#pragma once

#include <cstdint>

// Start-up, once, after the settings are applied: the fault texts in the stored language, an
// empty active list, the page-change hooks that take the pop-up away, the 1-second timeout
// timer, and the fault sink of the NMEA 2000 receive handlers. Main thread.
void fault_display_init();
bool fault_display_is_initialised();

// The fault sink: one bit of a received fault bitmap, then one call of done per message.
// Receive thread.
void fault_report(uint32_t group, uint32_t code, uint32_t source, uint32_t active);
void fault_report_done();
// A whole received bitmap as those calls would report it (bit b of byte k: code 8k + b + 1),
// with one reading of the clock and one hold of the list: the sink the NMEA 2000 handler uses.
void fault_report_bitmap(uint32_t group, uint32_t source, const uint8_t* bitmap, uint32_t bytes);

// Gauge pages turn the pop-up monitor on in their on_draw; any page change turns it off again.
// Main thread.
void fault_popup_monitor_on();
void fault_popup_monitor_off();
// Settings, calibration and fault list pages call this in their on_draw: a new audible fault
// then sounds the alarm without a pop-up. Once added the monitor stays for the rest of the run.
// Main thread.
void fault_add_sound_monitor();

// The crossed-bell key: every new fault becomes acknowledged and the alarm stops. Main thread.
void fault_acknowledge();

// Whether the alarm cadence is running (for diagnostics and tests).
bool fault_alarm_is_running();
