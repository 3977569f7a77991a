// Monotonic clock readings.
#pragma once

#include <cstdint>

uint32_t clock_seconds();
// Milliseconds; wraps after about 49.7 days, so compare readings by unsigned difference.
uint32_t clock_ms();
// Microseconds, for time stamps and measurements that need more than milliseconds.
uint64_t clock_us();
