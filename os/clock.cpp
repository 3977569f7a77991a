#include "os/clock.h"

namespace {
timespec now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}
}  // namespace

uint32_t clock_seconds() {
    return static_cast<uint32_t>(now().tv_sec);
}

// Every received frame reads the clock, and the board's core has no 64-bit divide: a 64-bit
// quotient is a library call of a few hundred instructions there. The nanoseconds are below
// 10^9 and fit 32 bits, and the seconds need only their low 32 bits, since the product is taken
// modulo 2^32 anyway; the compiler turns the 32-bit division by a constant into a multiply.
uint32_t clock_ms_of(const timespec& ts) {
    return static_cast<uint32_t>(ts.tv_sec) * 1000u + static_cast<uint32_t>(ts.tv_nsec) / 1000000u;
}

uint64_t clock_us_of(const timespec& ts) {
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint32_t>(ts.tv_nsec) / 1000u;
}

uint32_t clock_ms() {
    return clock_ms_of(now());
}

uint64_t clock_us() {
    return clock_us_of(now());
}
