// What the fuzz targets share: a device root of their own, the live data store and a stack
// instance with the display's table and handlers over a link that goes nowhere.
#pragma once

#include "n2k/mq2k.h"

// Once per process; the instance lives until the process ends.
Mq2kStack* fuzz_display_stack();

// Once per process, after the stack: the fault display as the sink of the fault bitmaps, on a
// 320 x 240 canvas with a gauge-like page that turns the pop-up on and the fault list page.
void fuzz_fault_display();
// One frame with the pop-up's page (list false) or the fault list page (list true) current.
void fuzz_fault_frame(bool list);
