// The receive handlers, PGN by PGN: what each writes into the live data store for a message,
// and that it writes nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "n2k/n2k.h"
#include "n2k/n2k_codes.h"
#include "n2k/n2k_rx.h"
#include "storage/settings.h"
#include "tests/n2k/n2k_fixture.h"
#include "ui/fault_table.h"

namespace {

using Handler = int (*)(const Mq2kMessage*);

// One expected entry of the live data store. The pair of id and instance must match exactly, while
// the value is compared with a small tolerance.
struct Write {
    int32_t id;
    int32_t instance;
    float value;
};

// One message for one handler, with every store entry it may write. An empty writes list means the
// handler must leave the store untouched. The position and generation are put in place before
// delivery, and generation 0 means that none is set.
struct Case {
    const char* name;
    Handler handler;
    std::vector<uint8_t> data;
    std::vector<Write> writes;
    int position = 0;
    int generation = 0;
};

// The proprietary payloads begin with the 16-bit header, low byte first, so each header is split
// once here and spelled as two bytes in the cases.
constexpr uint8_t ENG_LO = HDR_ENGINE & 0xFF, ENG_HI = HDR_ENGINE >> 8;
constexpr uint8_t PEER_LO = HDR_PEER & 0xFF, PEER_HI = HDR_PEER >> 8;
constexpr uint8_t SRC = 0x23;  // the fixture's sender

// Builds a full 26-byte message with its numbers low byte first. Bytes that no parameter covers
// stay 0xFF. The raw units show in the first case below: 35315 is 353.15 K, or 80.0 degrees C, a
// rate of 250 is 25.0 and a coolant pressure of 1234 is 123.4.
std::vector<uint8_t> engine_dynamic(uint8_t instance, uint16_t temperature, int16_t fuel_rate,
                                    uint32_t hours, uint16_t coolant, uint8_t load) {
    std::vector<uint8_t> d(26, 0xFF);
    d[0] = instance;
    d[5] = temperature & 0xFF;
    d[6] = temperature >> 8;
    d[9] = static_cast<uint8_t>(fuel_rate);
    // The cast to uint16_t comes before the shift, so a negative rate is shifted as plain bits and
    // not as a signed number.
    d[10] = static_cast<uint8_t>(static_cast<uint16_t>(fuel_rate) >> 8);
    for (int i = 0; i < 4; ++i)
        d[11 + i] = static_cast<uint8_t>(hours >> (8 * i));
    d[15] = coolant & 0xFF;
    d[16] = coolant >> 8;
    d[24] = load;
    return d;
}

// Type and instance share the first byte, type in the high nibble, so the instance must stay below
// 16. A level counts 250 to the percent, so 12500 is 50 %, and a capacity is in tenths of a litre,
// so 3800 is 380 litres.
std::vector<uint8_t> fluid(uint8_t type, uint8_t instance, int16_t level, uint32_t capacity) {
    return {static_cast<uint8_t>((type << 4) | instance),
            static_cast<uint8_t>(level),
            static_cast<uint8_t>(static_cast<uint16_t>(level) >> 8),
            static_cast<uint8_t>(capacity),
            static_cast<uint8_t>(capacity >> 8),
            static_cast<uint8_t>(capacity >> 16),
            static_cast<uint8_t>(capacity >> 24),
            0xFF};
}

// The store's source entries are compared as floats like other values, so sender 0x23 is expected
// as 35.0.
const float SRCF = static_cast<float>(SRC);

// Expected values are the raw counts after scaling: speed bytes 0x40, 0x1F are 8000 quarter turns,
// hence 2000. A speed of 1000 counts is 10 m/s and must read 19.4, because the conversion to knots
// uses 1.94; the tolerance is tight enough that 1.94384 would fail. Depth bytes 0x70, 0x11, 0x01
// are 70000 cm, which is past the limit and must write nothing.
const std::vector<Case> kStandard = {
    {"127489 every field",
     rx_engine_dynamic,
     engine_dynamic(1, 35315, 250, 3600, 1234, 55),
     {{LIVE_COOLANT_TEMPERATURE, 1, 80.0f},
      {LIVE_FUEL_RATE, 1, 25.0f},
      {LIVE_ENGINE_HOURS, 1, 3600.0f},
      {LIVE_COOLANT_PRESSURE, 1, 123.4f},
      {LIVE_ENGINE_LOAD, 1, 55.0f}}},
    {"127489 not available: only the pressure, as -1",
     rx_engine_dynamic,
     engine_dynamic(0, 65533, 32765, 4294967293u, 65535, 125),
     {{LIVE_COOLANT_PRESSURE, 0, -1.0f}}},
    {"127489 coolant pressure 65534 is a pressure",
     rx_engine_dynamic,
     engine_dynamic(0, 0xFFFF, 0x7FFF, 0xFFFFFFFF, 65534, 0x7F),
     {{LIVE_COOLANT_PRESSURE, 0, 6553.4f}}},
    {"127489 engine instance 4", rx_engine_dynamic, engine_dynamic(4, 35315, 250, 1, 1, 1), {}},
    {"127489 of 25 bytes",
     rx_engine_dynamic,
     [] {
         // One byte short of the full 26, although every value in it is usable. The handler must
         // drop the message whole and not store the fields that did arrive.
         auto d = engine_dynamic(0, 35315, 250, 1, 1, 1);
         d.pop_back();
         return d;
     }(),
     {}},
    {"127488 instance 3 is engine 1",
     rx_engine_rapid,
     {3, 0x40, 0x1F, 0xFF, 0xFF, 10, 0xFF, 0xFF},
     {{LIVE_ENGINE_SPEED, 1, 2000.0f}, {LIVE_TRIM_POSITION, 1, 10.0f}}},
    {"127488 not available", rx_engine_rapid, {0, 0xFD, 0xFF, 0xFF, 0xFF, 125, 0xFF, 0xFF}, {}},
    {"127488 negative trim",
     rx_engine_rapid,
     {0, 0xFC, 0xFF, 0xFF, 0xFF, 0xF6, 0xFF, 0xFF},
     {{LIVE_ENGINE_SPEED, 0, 16383.0f}, {LIVE_TRIM_POSITION, 0, -10.0f}}},
    {"129026", rx_cog_sog, {0, 0xFC, 0, 0, 0xE8, 0x03, 0xFF, 0xFF}, {{LIVE_SOG, 0, 19.4f}}},
    {"129026 not available", rx_cog_sog, {0, 0xFC, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF}, {}},
    {"128259 -1 is not available", rx_water_speed, {0, 0xFF, 0xFF, 0, 0, 0, 0, 0}, {}},
    {"128259 -2 counts", rx_water_speed, {0, 0xFE, 0xFF, 0, 0, 0, 0, 0}, {{LIVE_STW, 0, -0.0388f}}},
    {"128267", rx_depth, {0, 0xD2, 0x04, 0, 0, 0, 0, 0xFF}, {{LIVE_DEPTH, 0, 12.34f}}},
    {"128267 beyond 655 m", rx_depth, {0, 0x70, 0x11, 0x01, 0, 0, 0, 0xFF}, {}},
    {"127508 battery 3",
     rx_battery,
     {3, 0xE2, 0x04, 0, 0, 0, 0, 0},
     {{LIVE_BATTERY_VOLTAGE, 3, 12.5f}}},
    {"127508 battery 1",
     rx_battery,
     {1, 0x90, 0x01, 0, 0, 0, 0, 0},
     {{LIVE_BATTERY_VOLTAGE, 1, 4.0f}}},
    {"127508 battery 5 has no record", rx_battery, {5, 0xE2, 0x04, 0, 0, 0, 0, 0}, {}},
    {"127508 battery 7 has no record", rx_battery, {7, 0x78, 0x05, 0, 0, 0, 0, 0}, {}},
    {"127508 not available", rx_battery, {0, 0xFF, 0x7F, 0, 0, 0, 0, 0}, {}},
    {"127493 gear", rx_transmission, {0, 0xFE, 0, 0, 0, 0, 0, 0}, {{LIVE_GEAR, 0, 2.0f}}},
    {"127245 at our position",
     rx_rudder,
     {1, 0xFF, 0xFF, 0xFF, 0xE8, 0x03, 0xFF, 0xFF},
     {{LIVE_RUDDER_ANGLE, 1, 5.72958f}},
     1},
    {"127245 of another engine", rx_rudder, {0, 0xFF, 0xFF, 0xFF, 0xE8, 0x03, 0xFF, 0xFF}, {}, 1},
    {"127245 not available", rx_rudder, {0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF}, {}},
    {"130312 sea",
     rx_temperature,
     {0, 2, 0, 0x83, 0x72, 0xFF, 0xFF, 0xFF},
     {{LIVE_SEA_TEMPERATURE, 2, 20.0f}},
     2},
    {"130312 exhaust",
     rx_temperature,
     {0, 0, 5, 0x83, 0x72, 0xFF, 0xFF, 0xFF},
     {{LIVE_EXHAUST_TEMPERATURE, 0, 20.0f}}},
    {"130312 outside",
     rx_temperature,
     {0, 0, 1, 0x83, 0x72, 0xFF, 0xFF, 0xFF},
     {{LIVE_OUTSIDE_TEMPERATURE, 0, 20.0f}}},
    {"130312 another source", rx_temperature, {0, 0, 2, 0x83, 0x72, 0xFF, 0xFF, 0xFF}, {}},
    {"130312 another instance", rx_temperature, {0, 1, 0, 0x83, 0x72, 0xFF, 0xFF, 0xFF}, {}},
    {"127250 magnetic with variation",
     rx_heading,
     {0, 0x10, 0x27, 0xFF, 0x7F, 0xF4, 0x01, 0xFD},
     {{LIVE_VARIATION, 0, 2.86479f}, {LIVE_HEADING, 0, 60.1606f}}},
    {"127250 magnetic without variation",
     rx_heading,
     {0, 0x10, 0x27, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD},
     {{LIVE_HEADING, 0, 57.2958f}}},
    {"127250 true",
     rx_heading,
     {0, 0x10, 0x27, 0xFF, 0x7F, 0xF4, 0x01, 0xFC},
     {{LIVE_VARIATION, 0, 2.86479f}, {LIVE_HEADING, 0, 57.2958f}}},
    {"127250 another reference", rx_heading, {0, 0x10, 0x27, 0xFF, 0x7F, 0xFF, 0x7F, 0xFE}, {}},
    {"127505 before the module is known", rx_fluid_level, fluid(0, 4, 12500, 1000), {}},
    {"127505 gen 2, fuel 0", rx_fluid_level, fluid(0, 0, 12500, 1000), {}, 0, 2},
    {"127505 gen 2, fuel 4 full",
     rx_fluid_level,
     fluid(0, 4, 25000, 3800),
     {{LIVE_FUEL_LEVEL_1, 0, 100.0f}, {LIVE_FUEL_CAPACITY_1, 0, 380.0f}},
     0,
     2},
    {"127505 gen 2, fuel 5 below empty",
     rx_fluid_level,
     fluid(0, 5, -5, 0xFFFFFFFF),
     {{LIVE_FUEL_LEVEL_2, 0, 0.0f}},
     0,
     2},
    {"127505 gen 2, oil 6, level not available",
     rx_fluid_level,
     fluid(4, 6, 32765, 205),
     {{LIVE_OIL_CAPACITY_1, 0, 20.5f}},
     0,
     2},
    {"127505 gen 2, engine oil at our position",
     rx_fluid_level,
     fluid(4, 3, 5000, 100),
     {{LIVE_ENGINE_OIL_LEVEL, 3, 20.0f}},
     3,
     2},
    {"127505 gen 1, fuel 2",
     rx_fluid_level,
     fluid(0, 2, 12500, 1500),
     {{LIVE_FUEL_LEVEL_3, 0, 50.0f}, {LIVE_SRC_FUEL_3, 0, SRCF}, {LIVE_FUEL_CAPACITY_3, 0, 150.0f}},
     0,
     1},
    {"127505 gen 1, oil 5",
     rx_fluid_level,
     fluid(4, 5, 12500, 100),
     {{LIVE_OIL_LEVEL_2, 0, 50.0f}, {LIVE_SRC_OIL_2, 0, SRCF}, {LIVE_OIL_CAPACITY_2, 0, 10.0f}},
     0,
     1},
    {"127505 gen 1, capacity over the limit",
     rx_fluid_level,
     fluid(0, 0, 0x7FFF, 429600001),
     {},
     0,
     1},
};

// The assist level is coded differently by the two messages: 65285 sends 1 for minimum and 65311
// sends 0, yet both must store 0. In 130838 the third payload pair packs two fields into one byte,
// 0x3A giving 10 from the low nibble and 3 from the high one. Its fifth field counts 256ths, low
// byte first: 0x7C00 is exactly 124 and is kept, 0x7C01 is dropped.
const std::vector<Case> kProprietary = {
    {"65285 minimum",
     rx_pgn65285,
     {ENG_LO, ENG_HI, 0, 0, 0, 0, 0x01},
     {{LIVE_ASSIST_LEVEL_ALT, 0, 0.0f}, {LIVE_SRC_ASSIST_ALT, 0, SRCF}}},
    {"65285 medium",
     rx_pgn65285,
     {ENG_LO, ENG_HI, 0, 0, 0, 0, 0x02, 0xFF},
     {{LIVE_ASSIST_LEVEL_ALT, 0, 2.0f}, {LIVE_SRC_ASSIST_ALT, 0, SRCF}}},
    {"65285 of 6 bytes", rx_pgn65285, {ENG_LO, ENG_HI, 0, 0, 0, 0}, {}},
    {"65285 another maker", rx_pgn65285, {PEER_LO, PEER_HI, 0, 0, 0, 0, 0x02}, {}},
    {"65287 with the foot throttle",
     rx_pgn65287,
     {ENG_LO, ENG_HI, 0x04, 0x05, 0, 0, 0, 0},
     {{LIVE_FOOT_THROTTLE_PRESENT, 0, 1.0f},
      {LIVE_FOOT_THROTTLE_SELECTED, 0, 1.0f},
      {LIVE_SRC_THROTTLE_A, 0, SRCF}}},
    {"65287 second kind, short",
     rx_pgn65287,
     {ENG_LO, ENG_HI, 0x24, 0x05},
     {{LIVE_SRC_THROTTLE_B, 0, SRCF}}},
    {"65288",
     rx_pgn65288,
     {ENG_LO, ENG_HI, 0x01, 0x04, 0, 0, 0, 0},
     {{LIVE_FOOT_THROTTLE_PRESENT, 0, 1.0f},
      {LIVE_FOOT_THROTTLE_SELECTED, 0, 0.0f},
      {LIVE_SRC_THROTTLE_B, 0, SRCF}}},
    {"65310 at our position",
     rx_pgn65310,
     {ENG_LO, ENG_HI, 0, 1, 2, 0x80, 0, 0},
     {{LIVE_PGN65310_CODE, 2, 2.0f}},
     2},
    {"65310 code 3", rx_pgn65310, {ENG_LO, ENG_HI, 0, 1, 0, 0xC0, 0, 0}, {}},
    {"65310 reserved bits set in the header",
     rx_pgn65310,
     {ENG_LO, static_cast<uint8_t>(ENG_HI & ~0x18), 0, 1, 0, 0x40, 0, 0},
     {}},
    {"65311 assist maximum",
     rx_steering_status,
     {ENG_LO, ENG_HI, 1, 0xFF, 0x01, 0x01},
     {{LIVE_STEERING_PRESENT, 1, 0.0f},
      {LIVE_TRIM_ASSIST_OFF, 1, 1.0f},
      {LIVE_STEERING_FLAG_A, 1, 0.0f},
      {LIVE_STEERING_FLAG_B, 1, 0.0f},
      {LIVE_ASSIST_LEVEL, 1, 1.0f},
      {LIVE_SRC_STEERING, 1, SRCF}}},
    {"65311 assist minimum",
     rx_steering_status,
     {ENG_LO, ENG_HI, 0, 0xFF, 0x00, 0x00},
     {{LIVE_STEERING_PRESENT, 0, 0.0f},
      {LIVE_TRIM_ASSIST_OFF, 0, 0.0f},
      {LIVE_STEERING_FLAG_A, 0, 0.0f},
      {LIVE_STEERING_FLAG_B, 0, 0.0f},
      {LIVE_ASSIST_LEVEL, 0, 0.0f},
      {LIVE_SRC_STEERING, 0, SRCF}}},
    {"65311 assist medium",
     rx_steering_status,
     {ENG_LO, ENG_HI, 0, 0xFF, 0x00, 0x02},
     {{LIVE_STEERING_PRESENT, 0, 0.0f},
      {LIVE_TRIM_ASSIST_OFF, 0, 0.0f},
      {LIVE_STEERING_FLAG_A, 0, 0.0f},
      {LIVE_STEERING_FLAG_B, 0, 0.0f},
      {LIVE_ASSIST_LEVEL, 0, 2.0f},
      {LIVE_SRC_STEERING, 0, SRCF}}},
    {"65311 flag A",
     rx_steering_status,
     {ENG_LO, ENG_HI, 0, 0xFF, 0x10, 0x00},
     {{LIVE_STEERING_PRESENT, 0, 0.0f},
      {LIVE_TRIM_ASSIST_OFF, 0, 0.0f},
      {LIVE_STEERING_FLAG_A, 0, 1.0f},
      {LIVE_STEERING_FLAG_B, 0, 1.0f},
      {LIVE_ASSIST_LEVEL, 0, 1.0f},
      {LIVE_SRC_STEERING, 0, SRCF}}},
    {"65311 flag B",
     rx_steering_status,
     {ENG_LO, ENG_HI, 0, 0xFF, 0x40, 0x00},
     {{LIVE_STEERING_PRESENT, 0, 0.0f},
      {LIVE_TRIM_ASSIST_OFF, 0, 0.0f},
      {LIVE_STEERING_FLAG_A, 0, 0.0f},
      {LIVE_STEERING_FLAG_B, 0, 1.0f},
      {LIVE_ASSIST_LEVEL, 0, 1.0f},
      {LIVE_SRC_STEERING, 0, SRCF}}},
    {"65311 instance 3: only its address",
     rx_steering_status,
     {ENG_LO, ENG_HI, 3, 0xFF, 0x01, 0x01},
     {{LIVE_SRC_STEERING, 3, SRCF}}},
    {"65311 instance 0, too short for the status: only its address",
     rx_steering_status,
     {ENG_LO, ENG_HI, 0, 0xFF, 0x01},
     {{LIVE_SRC_STEERING, 0, SRCF}}},
    {"65311 instance 1, header and instance only",
     rx_steering_status,
     {ENG_LO, ENG_HI, 1},
     {{LIVE_SRC_STEERING, 1, SRCF}}},
    {"65311 without an instance", rx_steering_status, {ENG_LO, ENG_HI}, {}},
    {"130838 unit 5",
     rx_pgn130838,
     {PEER_LO, PEER_HI, 0xF5, 0x06, 0x05, 0x3A, 50, 125, 0x00, 0x7C},
     {{LIVE_UNIT5_FIELD_1, 0, 10.0f},
      {LIVE_UNIT5_FIELD_2, 0, 3.0f},
      {LIVE_UNIT5_FIELD_3, 0, 50.0f},
      {LIVE_UNIT5_FIELD_5, 0, 124.0f}}},
    {"130838 fifth field above 124",
     rx_pgn130838,
     {PEER_LO, PEER_HI, 0xF5, 0x06, 0x04, 0x00, 0, 0, 0x01, 0x7C},
     {{LIVE_UNIT4_FIELD_1, 0, 0.0f},
      {LIVE_UNIT4_FIELD_2, 0, 0.0f},
      {LIVE_UNIT4_FIELD_3, 0, 0.0f},
      {LIVE_UNIT4_FIELD_4, 0, 0.0f}}},
    {"130838 unit 7", rx_pgn130838, {PEER_LO, PEER_HI, 0xF5, 0x06, 0x07, 0, 0, 0, 0, 0}, {}},
    {"130838 another sub-code",
     rx_pgn130838,
     {PEER_LO, PEER_HI, 0xF5, 0x07, 0x05, 0, 0, 0, 0, 0},
     {}},
};

// Runs the case tables on top of the fixture. Tests that don't go through run() keep the state
// from one delivery to the next, so the order of their messages matters.
class RxHandlers : public N2kFixture {
  protected:
    // Each case starts from a cleared store and a reset module, so cases can be added or moved
    // freely. Both the values and the full set of written entries are checked, which is how an
    // unexpected write shows up.
    void run(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            clear_live();
            settings_set_engine_position(static_cast<uint8_t>(c.position));
            n2k_reset_for_test();
            // Set after the reset, so that the reset can't undo it. Cases with generation 0 run in
            // whatever state the reset leaves, which the case "before the module is known" depends
            // on.
            if (c.generation != 0) set_engine_generation(c.generation);
            // The result is 1 even for messages that write nothing, such as a short one or one
            // from another maker. Ignoring a message is not an error for these handlers.
            EXPECT_EQ(deliver(c.handler, c.data, SRC), 1);
            std::vector<std::pair<int32_t, int32_t>> expected;
            for (const Write& w : c.writes) {
                expected.emplace_back(w.id, w.instance);
                // The tolerance grows with the value: 2000 may be off by about 0.02, while an
                // expected 0 must be met within 0.000001.
                EXPECT_NEAR(value(w.id, w.instance), w.value, std::fabs(w.value) * 1e-5 + 1e-6)
                    << "id " << w.id << " instance " << w.instance;
            }
            // The cases list their writes in reading order, so they are sorted before the
            // comparison. An entry listed twice, or written but not listed, fails here even if the
            // values above agreed.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(written(), expected);
        }
    }
};

TEST_F(RxHandlers, StandardPgns) {
    run(kStandard);
}

TEST_F(RxHandlers, ProprietaryPgns) {
    run(kProprietary);
}

TEST_F(RxHandlers, StatusAndTypeFollowTheKindOfMessage) {
    deliver(rx_engine_rapid, {0, 0x40, 0x1F, 0xFF, 0xFF, 10, 0xFF, 0xFF});
    // The third byte selects where the sender is filed: 0x00 here puts it under throttle A,
    // whereas 0x01 in the 65288 case of the table puts it under B.
    deliver(rx_pgn65288, {ENG_LO, ENG_HI, 0x00, 0x04, 0, 0, 0, 0});
    EXPECT_EQ(record(LIVE_ENGINE_SPEED).status, LIVE_STATUS_STANDARD);
    EXPECT_EQ(record(LIVE_ENGINE_SPEED).value_type, LIVE_TYPE_FLOAT);
    EXPECT_EQ(record(LIVE_FOOT_THROTTLE_PRESENT).status, LIVE_STATUS_PROPRIETARY);
    // The record is read directly here because value() yields a float and would hide the stored
    // type. The source must be kept as the signed integer 35.
    const LiveRecord src = record(LIVE_SRC_THROTTLE_A);
    EXPECT_EQ(src.value_type, LIVE_TYPE_SIGNED);
    EXPECT_EQ(src.value, SRC);
    // Byte 0x21 holds two fields. The low nibble, 1, is the first field, and it must be stored as
    // an unsigned integer and not as a float.
    deliver(rx_pgn130838, {PEER_LO, PEER_HI, 0xF5, 0x06, 0x06, 0x21, 0, 0, 0, 0});
    EXPECT_EQ(record(LIVE_UNIT6_FIELD_1).value_type, LIVE_TYPE_UNSIGNED);
    EXPECT_EQ(record(LIVE_UNIT6_FIELD_1).value, 1u);
}

// Follows the state that the handlers keep outside the live store: the kind of the last throttle
// message and the steering assist setting per engine.
TEST_F(RxHandlers, SteeringAndThrottleStateForThePages) {
    EXPECT_EQ(n2k_throttle_message_kind(), 0u);
    deliver(rx_pgn65288, {ENG_LO, ENG_HI, 0x00, 0x04});
    EXPECT_EQ(n2k_throttle_message_kind(), 1u);
    deliver(rx_pgn65287, {ENG_LO, ENG_HI});  // too short: ignored
    EXPECT_EQ(n2k_throttle_message_kind(), 1u);
    // Three bytes are enough for 65287, so this one counts and switches the kind back from 1 to 0.
    // The two-byte message before it had to leave the 1 in place.
    deliver(rx_pgn65287, {ENG_LO, ENG_HI, 0x00});
    EXPECT_EQ(n2k_throttle_message_kind(), 0u);

    // The rows build on each other, since nothing is reset between them. Minimum is kept as 3,
    // maximum as 1 and none as 0. The second row addresses engine 1 only, so engine 0 must still
    // show the 3 from the first row; moving a row changes what the later ones should expect.
    const struct {
        std::vector<uint8_t> data;
        uint8_t assist0, assist1;
    } steering[] = {
        {{ENG_LO, ENG_HI, 0, 0xFF, 0x00, 0x00}, 3, 0},  // minimum
        {{ENG_LO, ENG_HI, 1, 0xFF, 0x00, 0x01}, 3, 1},  // maximum
        {{ENG_LO, ENG_HI, 0, 0xFF, 0x40, 0x01}, 0, 1},  // flag B: none
        {{ENG_LO, ENG_HI, 0, 0xFF, 0x10, 0x02}, 0, 1},  // flag A leaves it
    };
    for (const auto& s : steering) {
        deliver(rx_steering_status, s.data);
        EXPECT_EQ(settings_steering_assist(0), s.assist0);
        EXPECT_EQ(settings_steering_assist(1), s.assist1);
    }
    // Level 0 means maximum in 65285 but minimum in 65311. Engine 0 stands at 0 after the last
    // row, so the 1 can only come from this message.
    deliver(rx_pgn65285, {ENG_LO, ENG_HI, 0, 0, 0, 0, 0x00});
    EXPECT_EQ(settings_steering_assist(0), 1) << "65285 maximum";
}

// Checks how a received level is turned into the display's own LCD and key settings. The two can
// differ: 10 gives 0 for the LCD but 8 for the keys. The levels 0xFF and 120 both end at 9.
TEST_F(RxHandlers, BacklightFromAnotherDisplay) {
    const struct {
        uint8_t level;
        uint32_t lcd, keys;
    } cases[] = {
        {5, 9, 9}, {55, 4, 4}, {100, 9, 9}, {0, 9, 9}, {10, 0, 8}, {0xFF, 9, 9}, {120, 9, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        // Both settings start from 3, a value that no row expects. A message that was ignored
        // would therefore fail its row instead of passing on a leftover from the row before.
        settings_set_backlight_level(3);
        settings_set_key_backlight_level(3);
        deliver(rx_backlight, {PEER_LO, PEER_HI, c.level, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        EXPECT_EQ(settings_backlight_level(), c.lcd);
        EXPECT_EQ(settings_key_backlight_level(), c.keys);
    }
    settings_set_backlight_level(3);
    // Level 55 would move the setting to 4, as in the table. Still reading 3 after both messages
    // shows that neither the changed header nor the seven-byte length was accepted.
    deliver(rx_backlight, {PEER_LO, static_cast<uint8_t>(PEER_HI | 0x08), 55, 0, 0, 0, 0, 0});
    deliver(rx_backlight, {PEER_LO, PEER_HI, 55, 0, 0, 0, 0});
    EXPECT_EQ(settings_backlight_level(), 3u) << "another raw header or length is ignored";
}

TEST_F(RxHandlers, ATankCapacityChangeRedrawsThePage) {
    set_engine_generation(2);
    // Reading the redraw count also clears it, so this call discards whatever the setup caused and
    // each later check sees only its own message.
    redraws();
    // The capacity is in tenths of a litre and the page is redrawn only when the whole litres
    // change: 3805 and 3809 are both 380 litres, and 3810 is 381.
    deliver(rx_fluid_level, fluid(0, 4, 100, 3805));
    EXPECT_EQ(redraws(), 1);
    deliver(rx_fluid_level, fluid(0, 4, 100, 3809));
    EXPECT_EQ(redraws(), 0) << "the same whole litres";
    deliver(rx_fluid_level, fluid(0, 4, 100, 3810));
    EXPECT_EQ(redraws(), 1);
}

// One bit of a fault bitmap after expansion. The comparison lets the test check whole reports at
// once.
struct Report {
    uint32_t group, code, source, active;
    bool operator==(const Report& o) const {
        return group == o.group && code == o.code && source == o.source && active == o.active;
    }
};
// The fault sink is a plain function without a context argument, so what it collects has to live
// in globals. The test clears them before each message.
std::vector<Report> g_reports;
// Counts calls of the sink apart from the reports, because an empty bitmap yields a call but no
// reports.
int g_report_messages = 0;
// Expands the bitmap as the fault list does: the codes with a row, in order.
void keep_bitmap(uint32_t g, uint32_t s, const uint8_t* bitmap, uint32_t bytes) {
    // Codes count from 1, starting at the lowest bit of the first byte: bit 0 of byte 1 is code 9.
    // Clear bits are reported too, with active 0, so 0x05 gives codes 1 and 3 active and the
    // others inactive. A code without a row in the fault table is left out.
    for (uint32_t k = 0; k < bytes; ++k) {
        for (uint32_t b = 0; b < 8; ++b) {
            if (fault_find(g, 8 * k + b + 1) >= 0)
                g_reports.push_back({g, 8 * k + b + 1, s, (bitmap[k] >> b) & 1u});
        }
    }
    ++g_report_messages;
}

// Which messages get through depends on the group and on the engine position. Group 0x10 is taken
// at position 0 even from unit 2 and refused at position 1 even from unit 1, whereas group 0x11
// must carry the unit of our own position.
TEST_F(RxHandlers, FaultBitmapsReachTheFaultListForTheirEngine) {
    n2k_set_fault_sink(keep_bitmap);
    // Messages are made at their full size: growing a short vector by an insert gave GCC 12 at
    // -O3 for the board a copy it could not bound.
    auto message = [](uint32_t group, uint32_t unit, std::vector<uint8_t> bitmap) {
        std::vector<uint8_t> d(3 + bitmap.size());
        d[0] = ENG_LO;
        d[1] = ENG_HI;
        // The group sits above the three unit bits, so the unit must stay below 8: group 0x10 with
        // unit 2 becomes 0x82.
        d[2] = static_cast<uint8_t>((group << 3) | unit);
        std::copy(bitmap.begin(), bitmap.end(), d.begin() + 3);
        return d;
    };
    const struct {
        const char* name;
        int position;
        std::vector<uint8_t> data;
        size_t reports;  // bits that have a fault-table row
    } cases[] = {
        // Group 0x10 has rows for codes 1..44: two bytes cover codes 1..16.
        {"group 0x10 at position 0", 0, message(0x10, 2, {0x05, 0x00}), 16},
        {"group 0x10 at position 1", 1, message(0x10, 1, {0x05, 0x00}), 0},
        {"group 0x11 for our engine", 1, message(0x11, 1, {0x01}), 8},
        {"group 0x11 for another engine", 1, message(0x11, 0, {0x01}), 0},
        {"an empty bitmap", 0, message(0x00, 0, {}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings_set_engine_position(static_cast<uint8_t>(c.position));
        g_reports.clear();
        g_report_messages = 0;
        deliver(rx_fault_bits, c.data, 0x44);
        EXPECT_EQ(g_reports.size(), c.reports);
        // A message of three bytes has a header but no bitmap. It must still reach the sink once,
        // so the number of reports alone can't tell it from a refused message.
        EXPECT_EQ(g_report_messages, c.reports > 0 || c.data.size() == 3 ? 1 : 0);
    }
    settings_set_engine_position(0);
    g_reports.clear();
    deliver(rx_fault_bits, message(0x10, 0, {0x05}), 0x44);
    // Stops the test here if the count is wrong, since the lines below index into the vector.
    ASSERT_EQ(g_reports.size(), 8u);
    EXPECT_EQ(g_reports[0], (Report{0x10, 1, 0x44, 1}));
    EXPECT_EQ(g_reports[1], (Report{0x10, 2, 0x44, 0}));
    EXPECT_EQ(g_reports[2], (Report{0x10, 3, 0x44, 1}));
    // The sink and its globals outlive this test, so the sink is taken out again to keep later
    // tests from filling them.
    n2k_set_fault_sink(nullptr);
}

// A sender already known from a throttle or steering message must not be recorded as another
// source. Address 0x30 is known from 65311, so its fault message leaves the entry invalid, while
// 0x20 has sent nothing before and is recorded as 32.0, even though its message is for another
// engine.
TEST_F(RxHandlers, AFaultSenderThatIsNoKnownUnitIsRecorded) {
    deliver(rx_pgn65287, {ENG_LO, ENG_HI, 0x00}, 0x40);
    deliver(rx_steering_status, {ENG_LO, ENG_HI, 0, 0xFF, 0, 0}, 0x30);
    deliver(rx_fault_bits, {ENG_LO, ENG_HI, 0x00, 0x00}, 0x30);
    EXPECT_FALSE(live_is_valid(record(LIVE_SRC_OTHER)));
    deliver(rx_fault_bits, {ENG_LO, ENG_HI, 0x01, 0x00}, 0x20);  // not for our engine
    EXPECT_TRUE(live_is_valid(record(LIVE_SRC_OTHER)));
    EXPECT_EQ(value(LIVE_SRC_OTHER), 32.0f);
}

// Checks both the shared verdict on the steering command and the one kept per sender. Any error in
// an acknowledge about 65311 turns the verdict to 0, and a message that can't be parsed returns -1
// and leaves it alone.
TEST_F(RxHandlers, Acknowledgements) {
    // Lays out function code 2, the PGN in three bytes low byte first, the error byte and the
    // number of parameters, followed by the codes. 65311 is 0x00FF1F and goes out as 0x1F, 0xFF,
    // 0x00. The count is passed separately so that it can disagree with the codes present.
    auto ack = [](uint32_t pgn, uint8_t pgn_error, std::vector<uint8_t> codes, uint8_t count) {
        const uint8_t head[] = {2,
                                static_cast<uint8_t>(pgn),
                                static_cast<uint8_t>(pgn >> 8),
                                static_cast<uint8_t>(pgn >> 16),
                                pgn_error,
                                count};
        std::vector<uint8_t> d(sizeof head + codes.size());
        std::copy(std::begin(head), std::end(head), d.begin());
        std::copy(codes.begin(), codes.end(), d.begin() + sizeof head);
        return d;
    };
    // Parameter codes are packed two to a byte, low nibble first. With two parameters 0x40 means
    // that the first is accepted and the second refused with 4; with one parameter the high nibble
    // of 0xF0 is padding. Four parameters need two bytes, so a single one is too short.
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        int result;
        uint32_t ok;
    } cases[] = {
        {"accepted", ack(65311, 0, {0xF0}, 1), 1, 1},
        {"PGN error", ack(65311, 0x01, {0xF0}, 1), 1, 0},
        {"transmission interval error", ack(65311, 0x10, {0xF0}, 1), 1, 0},
        {"second parameter refused", ack(65311, 0, {0x40}, 2), 1, 0},
        {"third parameter refused", ack(65311, 0, {0x00, 0xF3}, 3), 1, 0},
        {"unused nibble ignored", ack(65311, 0, {0xF0}, 1), 1, 1},
        {"a command, not an acknowledge", {1, 0x1F, 0xFF, 0x00, 0xF8, 1, 6, 0, 0}, -1, 1},
        {"too short for its codes", ack(65311, 0, {0x00}, 4), -1, 1},
        {"too short for the header", {2, 0x1F, 0xFF}, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the verdict back to 1 before each row. That is why the rows with result -1 expect
        // 1: they must not have touched it.
        n2k_rx_reset();
        redraws();
        // The counter is compared as a difference, so the check doesn't depend on where it stood
        // before the message.
        const uint32_t answers = n2k_steering_acknowledgements();
        EXPECT_EQ(deliver(rx_command_ack, c.data, 0x30, 126208), c.result);
        EXPECT_EQ(n2k_steering_command_ok(), c.ok);
        EXPECT_EQ(redraws(), c.result == 1 ? 1 : 0);
        EXPECT_EQ(n2k_steering_acknowledgements() - answers, c.result == 1 ? 1u : 0u);
    }
    n2k_rx_reset();
    const uint32_t answers = n2k_steering_acknowledgements();
    // This acknowledge carries an error and would turn the verdict to 0 if it were about 65311.
    // Neither the verdict nor the counter may move.
    deliver(rx_command_ack, ack(65287, 1, {}, 0));
    EXPECT_EQ(n2k_steering_command_ok(), 1u) << "only acknowledgements about 65311 count";
    EXPECT_EQ(n2k_steering_acknowledgements(), answers);

    // Each steering unit's answers are kept by its address: port refusing, starboard taking.
    n2k_rx_reset();
    deliver(rx_command_ack, ack(65311, 0x01, {0xF0}, 1), 0x30, 126208);
    deliver(rx_command_ack, ack(65311, 0, {0xF0}, 1), 0x31, 126208);
    EXPECT_EQ(n2k_steering_answer_from(0x30).acknowledgements, 1u);
    EXPECT_EQ(n2k_steering_answer_from(0x30).ok, 0u);
    EXPECT_EQ(n2k_steering_answer_from(0x31).acknowledgements, 1u);
    EXPECT_EQ(n2k_steering_answer_from(0x31).ok, 1u);
    EXPECT_EQ(n2k_steering_answer_from(0x32).acknowledgements, 0u);
    EXPECT_EQ(n2k_steering_command_ok(), 1u) << "the last answer alone reads accepted";
}

}  // namespace
