// What the fuzz targets share: a device root of their own, the live data store and a stack
// instance with the display's table and handlers over a link that goes nowhere.
#pragma once

#include "n2k/mq2k.h"

// Once per process; the instance lives until the process ends.
Mq2kStack* fuzz_display_stack();
