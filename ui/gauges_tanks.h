// Pages 25 (fuel and oil tanks) and 26 (auxiliary oil tanks): four tank columns with a fill
// bar and the level. Main thread.
#pragma once

#include <cstdint>

// Registers the tank page with this id (25 or 26).
void gauges_tanks_register(int32_t id);
// The marker of page 26: 3 on a display standing for engine 1..3, 4 on engine 0's.
int32_t gauges_tanks_aux_marker();
