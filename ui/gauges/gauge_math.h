// The arithmetic of the gauge pages, apart from drawing: what each cell shows for given inputs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "live/live.h"

// Tanks 1..4: level (percent) and capacity records, instance 0, both already converted.
// "---" when no tank has both valid, else the capacity-weighted level with "%.0f" (also "---"
// when the capacities sum to 0 or the result is not a finite number).
void gauge_weighted_fuel_text(char* buffer, size_t size, const LiveRecord levels[4],
                              const LiveRecord capacities[4]);
// The engine speed as shown: truncated to an unsigned integer (negative counts as 0, beyond
// the type as its top), its low 16 bits rounded down to a multiple of 10.
uint32_t gauge_engine_speed(float rpm);
// Range: "---" above 9999.0 or when not finite, else "%05.1f".
void gauge_range_text(char* buffer, size_t size, float range);
// Remaining fuel: "%.1f" below 100, "%.0f" otherwise.
void gauge_remaining_text(char* buffer, size_t size, float remaining);
// Trim on page 23: width 2 below 100, width 3 otherwise.
void gauge_trim_text(char* buffer, size_t size, float trim);

// Key 2 of the economy page (27) and the trip page (28): the page it leads to, 0 for none.
// engine_present is whether the auxiliary-oil page's engine-position rule applies (E != 0).
int32_t gauge_boat_chain_next(int32_t page, uint8_t system_type, bool engine_present);
