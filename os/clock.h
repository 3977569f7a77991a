// Monotonic clock readings.
#pragma once

#include <cstdint>
#include <ctime>

uint32_t clock_seconds();
// Milliseconds; wraps after about 49.7 days, so compare readings by unsigned difference.
uint32_t clock_ms();
// Microseconds, for time stamps and measurements that need more than milliseconds.
uint64_t clock_us();

// The conversions the readings above make of a clock_gettime result (exposed for tests):
// seconds x 1000 + nanoseconds / 1000000 modulo 2^32, and seconds x 1000000 + nanoseconds / 1000.
uint32_t clock_ms_of(const timespec& ts);
uint64_t clock_us_of(const timespec& ts);
