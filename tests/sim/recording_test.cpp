// The lines of a recorded run: written and read back unchanged, and what is not such a line.
#include <gtest/gtest.h>

#include "sim/bus/recording.h"

namespace {

TEST(Recording, LinesWrittenReadBack) {
    const char* lines[] = {
        "0.237553 can1 engine 19F01420#00861D0C22794F75",
        "12.000001 can0 replay 123#",
        "3.500000 can1 helmdisplay 18EEFF2A#R",
        "2.493108 key 3 down",
        "2.526601 key 5 up",
        "1.000000 board 24 31 2C 30 0D 0A",
        "86400.000000 board 00",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        RecordLine r;
        ASSERT_TRUE(recording_parse(line, &r));
        EXPECT_EQ(recording_format(r), line);
    }
    RecordLine r;
    ASSERT_TRUE(recording_parse("1.250000 can0 gps 09F80115#A07D", &r));
    EXPECT_EQ(r.time_us, 1250000u);
    EXPECT_EQ(r.kind, RecordKind::frame);
    EXPECT_EQ(r.port, 0);
    EXPECT_EQ(r.sender, "gps");
    EXPECT_EQ(r.frame.id, 0x09F80115u);
    EXPECT_EQ(r.frame.length, 2);
    ASSERT_TRUE(recording_parse("0.000010 board 0D 0A", &r));
    EXPECT_EQ(r.bytes, "\r\n");
}

TEST(Recording, WhatIsNotALine) {
    const char* lines[] = {
        "# helmsim recording",
        "",
        "1.25 key 3 down",      // six digits of microseconds
        "1.250000 key 6 down",  // no such key
        "1.250000 key 3 pressed",
        "1.250000 key 3 down now",
        "1.250000 can2 gps 09F80115#A0",  // no such bus
        "1.250000 can1 09F80115#A0",      // no sender
        "1.250000 can1 gps 09F80115#A0 more",
        "1.250000 can1 gps 09F8011#A0",  // neither 3 nor 8 digits
        "1.250000 board",                // no bytes
        "1.250000 board 2431",           // bytes run together
        "1.250000 board 2G",
        "1.250000 console version",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        RecordLine r;
        EXPECT_FALSE(recording_parse(line, &r));
    }
}

}  // namespace
