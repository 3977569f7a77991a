// The home pages 21, 22 and 23: speed and engine speed with trim, fuel, fuel rate and the
// coolant pressure or engine temperature. Main thread.
#pragma once

#include <cstdint>

// Registers the home page with this id (21, 22 or 23).
void gauges_home_register(int32_t id);
