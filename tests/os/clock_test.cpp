/*
 * Checks the conversion of a timespec into 32-bit milliseconds and into microseconds against plain
 * 64-bit arithmetic, then compares live readings with each other. The tables feed fixed times
 * through at() and concentrate on the points where the millisecond count wraps.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "os/clock.h"

namespace {

// The plain 64-bit arithmetic the readings must agree with.
uint32_t reference_ms(uint64_t sec, uint64_t nsec) {
    // The sum is made in 64 bits and only the result is cut, so it wraps modulo 2^32: 4294967 s
    // and 296 ms give 4294967296, which becomes 0.
    return static_cast<uint32_t>(sec * 1000u + nsec / 1000000u);
}
uint64_t reference_us(uint64_t sec, uint64_t nsec) {
    return sec * 1000000u + nsec / 1000u;
}

timespec at(uint64_t sec, long nsec) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = nsec;
    return ts;
}

TEST(Clock, MillisecondsAcrossWrapPoints) {
    struct Case {
        const char* name;
        uint64_t sec;
        long nsec;
        uint32_t want;
    };
    // 2^32 ms = 4294967 s + 296 ms.
    const Case cases[] = {
        {"zero", 0, 0, 0},
        {"just below a millisecond", 0, 999999, 0},
        {"one millisecond", 0, 1000000, 1},
        {"last nanosecond of a second", 7, 999999999, 7999},
        {"last millisecond before the wrap", 4294967, 295000000, 4294967295u},
        {"last nanosecond before the wrap", 4294967, 295999999, 4294967295u},
        {"the wrap", 4294967, 296000000, 0},
        {"after the wrap", 4294967, 999999999, 703},
        {"second after the wrap", 4294968, 0, 704},
        {"second wrap", 8589934, 592000000, 0},
        {"a year of uptime", 31536000, 123456789, reference_ms(31536000, 123456789)},
        {"the last second a 32-bit time_t holds", 2147483647u, 999999999,
         reference_ms(2147483647u, 999999999)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clock_ms_of(at(c.sec, c.nsec)), c.want);
        EXPECT_EQ(clock_ms_of(at(c.sec, c.nsec)),
                  reference_ms(c.sec, static_cast<uint64_t>(c.nsec)));
    }
    // With a 32-bit time_t, at() could not hold these seconds, so the check is compiled only for a
    // wider one.
    if constexpr (sizeof(time_t) > 4) {
        // Seconds beyond 32 bits keep only what the 32-bit product keeps.
        for (uint64_t sec : {4294967296ull, 4294967297ull + 4294967ull, 1ull << 40}) {
            SCOPED_TRACE(sec);
            EXPECT_EQ(clock_ms_of(at(sec, 296000000)), reference_ms(sec, 296000000));
        }
    }
}

TEST(Clock, MicrosecondsTable) {
    struct Case {
        uint64_t sec;
        long nsec;
    };
    const Case cases[] = {
        {0, 0}, {0, 999}, {0, 1000}, {1, 999999999}, {4294967, 296000000}, {2147483647u, 999999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sec);
        EXPECT_EQ(clock_us_of(at(c.sec, c.nsec)),
                  reference_us(c.sec, static_cast<uint64_t>(c.nsec)));
    }
}

// The readings come from one clock: a microsecond reading taken between two millisecond ones
// lies between them.
TEST(Clock, ReadingsAgree) {
    for (int i = 0; i < 1000; ++i) {
        const uint32_t before = clock_ms();
        const uint32_t us_ms = static_cast<uint32_t>(clock_us() / 1000u);
        const uint32_t after = clock_ms();
        // Comparing unsigned distances from the first reading keeps this right across a wrap: with
        // before at 4294967295 and both others at 0, it compares 1 with 1. A reading earlier than
        // before would give a huge distance and fail.
        ASSERT_LE(us_ms - before, after - before);
    }
}

}  // namespace
