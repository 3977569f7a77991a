/*
 * Scales a single CLOCK_MONOTONIC sample per call, so seconds and nanoseconds belong to the same
 * instant.
 */
#include "os/clock.h"

#include <ctime>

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

uint32_t clock_ms() {
    const timespec ts = now();
    // Widened to 64 bits before multiplying; only the finished sum is cut to 32.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

uint64_t clock_us() {
    const timespec ts = now();
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}
