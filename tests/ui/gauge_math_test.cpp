// What the gauge cells show for given inputs: the weighted fuel level, the engine speed, range
// and remaining fuel, the boat chain of key 2, the brightness overlay's level steps.
#include "ui/gauges/gauge_math.h"

#include <cmath>
#include <limits>
#include <string>

#include "tests/ui/ui_fixture.h"
#include "ui/widgets/brightness_overlay.h"
#include "ui/widgets/value_format.h"

namespace {

using GaugeMathTest = UiFixture;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each level counts in proportion to its tank's capacity: (50 x 100 + 100 x 300) / 400 = 87.5,
// shown as "88", where a plain average would give 75.
TEST_F(GaugeMathTest, FuelLevelIsWeightedByTheCapacitiesOfTheTanksKnown) {
    const LiveRecord none{};
    // A sender fallen silent: its record keeps the last reading, no longer valid.
    const auto stale = [](float v, int32_t category) {
        LiveRecord r = float_record(v, category);
        // Only the countdown changes; the value stays readable. Code that ignored validity would
        // still find the second tank and show 88 where the stale cases expect 50.
        r.countdown_ms = 0;
        return r;
    };
    // levels[i] and capacities[i] describe the same tank, and a tank counts only when both are
    // valid.
    struct Case {
        const char* name;
        LiveRecord levels[4], capacities[4];
        const char* text;
    };
    // With no usable tank, or capacities that sum to 0, there is nothing to divide by and the text
    // is "---". A NaN or infinite input must end there too, instead of being printed as a number.
    const Case cases[] = {
        {"no tank data", {none, none, none, none}, {none, none, none, none}, "---"},
        {"50 % of 100 l and 100 % of 300 l",
         {float_record(50, UNIT_PERCENT), float_record(100, UNIT_PERCENT), none, none},
         {float_record(100, UNIT_VOLUME), float_record(300, UNIT_VOLUME), none, none},
         "88"},
        {"a level without its capacity is left out",
         {float_record(50, UNIT_PERCENT), float_record(100, UNIT_PERCENT), none, none},
         {float_record(100, UNIT_VOLUME), none, none, none},
         "50"},
        {"a capacity gone stale is left out with its level",
         {float_record(50, UNIT_PERCENT), float_record(100, UNIT_PERCENT), none, none},
         {float_record(100, UNIT_VOLUME), stale(300, UNIT_VOLUME), none, none},
         "50"},
        {"a level gone stale is left out with its capacity",
         {float_record(50, UNIT_PERCENT), stale(100, UNIT_PERCENT), none, none},
         {float_record(100, UNIT_VOLUME), float_record(300, UNIT_VOLUME), none, none},
         "50"},
        {"tank 4 alone",
         {none, none, none, float_record(33.4f, UNIT_PERCENT)},
         {none, none, none, float_record(80, UNIT_VOLUME)},
         "33"},
        {"capacities of 0",
         {float_record(50, UNIT_PERCENT), none, none, none},
         {float_record(0, UNIT_VOLUME), none, none, none},
         "---"},
        {"a NaN level",
         {float_record(kNan, UNIT_PERCENT), none, none, none},
         {float_record(100, UNIT_VOLUME), none, none, none},
         "---"},
        {"an infinite capacity",
         {float_record(50, UNIT_PERCENT), none, none, none},
         {float_record(kInf, UNIT_VOLUME), none, none, none},
         "---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char text[32];
        gauge_weighted_fuel_text(text, sizeof text, c.levels, c.capacities);
        EXPECT_STREQ(text, c.text);
    }
}

// The fraction goes first, then all but the low 16 bits, then the last digit: 70000 - 65536 =
// 4464, shown as 4460. A negative speed gives 0 and does not wrap, as -50 would otherwise read
// 65480.
TEST_F(GaugeMathTest, EngineSpeedIsTruncatedToSixteenBitsAndTens) {
    const struct {
        float rpm;
        uint32_t shown;
    } cases[] = {
        {1234.9f, 1230}, {70000.0f, 4460}, {4400.0f, 4400},   {9.99f, 0},    {-50.0f, 0},
        {kNan, 0},       {kInf, 65530},    {65535.0f, 65530}, {65536.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rpm);
        EXPECT_EQ(gauge_engine_speed(c.rpm), c.shown);
    }
}

TEST_F(GaugeMathTest, RangeRemainingAndTrimTexts) {
    // The formatters share one signature, so a single table drives them all. Range is padded with
    // zeros to five characters and gives way to dashes from 10000 on. Remaining fuel drops its
    // decimal at 100, judged before rounding: 99.96 still prints as "100.0". 5.25 is exact in
    // binary and rounds to the even digit, "5.2". Trim is padded with a blank to two characters.
    const struct {
        void (*format)(char*, size_t, float);
        float value;
        const char* text;
    } cases[] = {
        {gauge_range_text, 12.34f, "012.3"},   {gauge_range_text, 9999.0f, "9999.0"},
        {gauge_range_text, 10000.0f, "---"},   {gauge_range_text, kNan, "---"},
        {gauge_range_text, -kInf, "---"},      {gauge_remaining_text, 99.96f, "100.0"},
        {gauge_remaining_text, 100.0f, "100"}, {gauge_remaining_text, 5.25f, "5.2"},
        {gauge_remaining_text, kInf, "---"},   {gauge_trim_text, 7.0f, " 7"},
        {gauge_trim_text, 100.0f, "100"},      {gauge_trim_text, kNan, "---"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        char text[32];
        c.format(text, sizeof text, c.value);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(GaugeMathTest, BoatKeyOfTheEconomyAndTripPagesFollowsTheEngineSystem) {
    // A next of 0 means that the key leads nowhere. On PAGE_GAUGES_7, types 1 and 2 go to their
    // own page when the engine is present and to PAGE_GAUGES_8 when it is not; type 0 has no
    // target either way.
    const struct {
        int32_t page;
        uint8_t type;
        bool engine_present;
        int32_t next;
    } cases[] = {
        {PAGE_GAUGES_7, 0, false, 0},
        {PAGE_GAUGES_7, 0, true, 0},
        {PAGE_GAUGES_7, 1, true, PAGE_GAUGES_6},
        {PAGE_GAUGES_7, 1, false, PAGE_GAUGES_8},
        {PAGE_GAUGES_7, 2, true, PAGE_GAUGES_5},
        {PAGE_GAUGES_7, 2, false, PAGE_GAUGES_8},
        {PAGE_GAUGES_8, 0, false, PAGE_GAUGES_5},
        {PAGE_GAUGES_8, 1, false, PAGE_GAUGES_6},
        {PAGE_GAUGES_8, 2, true, PAGE_GAUGES_5},
        {PAGE_GAUGES_1, 2, true, 0},
    };
    for (const auto& c : cases) {
        // The cast makes the type print as a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message()
                     << c.page << " type " << int(c.type) << " E " << c.engine_present);
        EXPECT_EQ(gauge_boat_chain_next(c.page, c.type, c.engine_present), c.next);
    }
}

// A step moves the panel one way and the keys the other, each held within 0 to 9 on its own. From
// {3, 0}, brighter gives {4, 0}: the panel still moves although the keys are already at their end.
TEST_F(GaugeMathTest, OverlayStepsMoveTheLevelsApartAndStopAtTheEnds) {
    struct Case {
        const char* name;
        BacklightSteps (*step)(BacklightSteps);
        BacklightSteps from, to;
    };
    const Case cases[] = {
        {"dim from full", overlay_dimmer_steps, {9, 0}, {8, 1}},
        {"dim at 0 stays dark", overlay_dimmer_steps, {0, 9}, {0, 9}},
        {"brighten", overlay_brighter_steps, {4, 5}, {5, 4}},
        {"brighten at 9 stays full", overlay_brighter_steps, {9, 0}, {9, 0}},
        {"key illumination never below 0", overlay_brighter_steps, {3, 0}, {4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BacklightSteps to = c.step(c.from);
        EXPECT_EQ(to.panel, c.to.panel);
        EXPECT_EQ(to.keys, c.to.keys);
    }
    // From the defaults every walk keeps the two levels summing to 9.
    BacklightSteps s{9, 0};
    // One step brighter, then two dimmer, so the panel loses one level every three steps. The
    // first step presses against the upper end at {9, 0}, and the walk reaches {0, 9} at i = 23
    // before the last step brightens it to {1, 8}.
    for (int i = 0; i < 25; ++i) {
        s = (i % 3 == 0) ? overlay_brighter_steps(s) : overlay_dimmer_steps(s);
        EXPECT_EQ(s.panel + s.keys, 9u);
    }
}

}  // namespace
