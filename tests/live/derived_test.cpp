/*
 * Checks the values computed from other records in the live store: fuel totals, economy, tank
 * volumes, range and smoothed engine speed. A test puts inputs into the store, calls the
 * live_derive functions itself in dependency order, then reads the results back from the same
 * store. Results are records like their inputs and age the same way, so a calculation that was
 * skipped shows as a record that is not valid.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "live/live.h"
#include "os/timer.h"
#include "storage/settings.h"

namespace {

void put(int32_t id, int32_t instance, float v) {
    ASSERT_TRUE(live_set(id, instance, &v, LIVE_TYPE_FLOAT, LIVE_STATUS_STANDARD));
}

// Gives the stored number even when the record has aged out; a test that cares about freshness
// must also ask valid().
float value(int32_t id, int32_t instance = 0) {
    LiveRecord r{};
    live_get(&r, id, instance);
    return live_value_as_float(r);
}

bool valid(int32_t id, int32_t instance = 0) {
    LiveRecord r{};
    live_get(&r, id, instance);
    return live_is_valid(r);
}

// Ten steps use up the whole timeout of a record just written, without any real waiting.
void age_out() {
    for (int i = 0; i < 10; ++i)
        live_age();
}

class DerivedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        timer_init(20);
        live_init();
        // The setting outlives a test, and one test here leaves it at 7, which would stop the
        // smoothing in a test run after it.
        settings_set_engine_position(0);
    }
};

TEST_F(DerivedTest, TotalFuelRateCountsOnlyValidEngines) {
    put(LIVE_FUEL_RATE, 1, 12.5f);
    live_derive_total_fuel_rate();
    EXPECT_FLOAT_EQ(value(LIVE_TOTAL_FUEL_RATE), 12.5f);
    put(LIVE_FUEL_RATE, 3, 7.5f);
    live_derive_total_fuel_rate();
    EXPECT_FLOAT_EQ(value(LIVE_TOTAL_FUEL_RATE), 20.0f);

    // With no engine valid the total is not written and ages out on its own.
    age_out();
    live_derive_total_fuel_rate();
    EXPECT_FALSE(valid(LIVE_TOTAL_FUEL_RATE));
}

TEST_F(DerivedTest, FuelEconomyAndItsZeroSpeed) {
    live_derive_fuel_economy();
    EXPECT_FALSE(valid(LIVE_FUEL_ECONOMY));
    put(LIVE_TOTAL_FUEL_RATE, 0, 37.04f);
    put(LIVE_SOG, 0, 20.0f);
    live_derive_fuel_economy();
    // 37.04 L/h at 20 kn is 1.852 L per nautical mile. A nautical mile is 1.852 km, so this is 1
    // L/km, or 100 L/100km.
    EXPECT_NEAR(value(LIVE_FUEL_ECONOMY), 100.0f, 1e-3);
    put(LIVE_SOG, 0, 0.0f);
    live_derive_fuel_economy();
    EXPECT_TRUE(std::isinf(value(LIVE_FUEL_ECONOMY)));
}

TEST_F(DerivedTest, VolumesAndRemainingFromValidLevels) {
    put(LIVE_FUEL_CAPACITY_1, 0, 200.0f);
    put(LIVE_FUEL_CAPACITY_3, 0, 100.0f);
    age_out();  // capacities are used as stored, valid or not
    put(LIVE_FUEL_LEVEL_1, 0, 50.0f);
    put(LIVE_FUEL_LEVEL_3, 0, 25.0f);
    live_derive_fuel_volume_1();
    live_derive_fuel_volume_2();
    live_derive_fuel_volume_3();
    live_derive_fuel_volume_4();
    // Levels are percentages: 50 % of 200 L is 100 L, and 25 % of 100 L is 25 L. Tank 2 has no
    // level, so its volume is not written and adds nothing to the sum below.
    EXPECT_FLOAT_EQ(value(LIVE_FUEL_VOLUME_1), 100.0f);
    EXPECT_FALSE(valid(LIVE_FUEL_VOLUME_2));
    EXPECT_FLOAT_EQ(value(LIVE_FUEL_VOLUME_3), 25.0f);
    live_derive_fuel_remaining();
    EXPECT_FLOAT_EQ(value(LIVE_FUEL_REMAINING), 125.0f);
}

TEST_F(DerivedTest, RangeWithAZeroFuelRate) {
    put(LIVE_TOTAL_FUEL_RATE, 0, 0.0f);
    put(LIVE_FUEL_REMAINING, 0, 10.0f);
    put(LIVE_SOG, 0, 5.0f);
    live_derive_range();
    // A zero rate is divided as 0.00001, giving about 5,000,000 instead of infinity; the tolerance
    // of 50 leaves room for float rounding.
    EXPECT_NEAR(value(LIVE_RANGE), 5.0f * 10.0f / 0.00001f, 50.0f);
    put(LIVE_TOTAL_FUEL_RATE, 0, 20.0f);
    live_derive_range();
    EXPECT_NEAR(value(LIVE_RANGE), 2.5f, 1e-5);
}

// A stale input keeps its last value in the store: the range must not be computed from it.
TEST_F(DerivedTest, RangeIsNotWrittenWhileAnyInputIsStale) {
    const int32_t inputs[] = {LIVE_TOTAL_FUEL_RATE, LIVE_FUEL_REMAINING, LIVE_SOG};
    for (int32_t stale : inputs) {
        SCOPED_TRACE(stale);
        put(LIVE_TOTAL_FUEL_RATE, 0, 20.0f);
        put(LIVE_FUEL_REMAINING, 0, 100.0f);
        put(LIVE_SOG, 0, 10.0f);
        live_derive_range();
        ASSERT_TRUE(valid(LIVE_RANGE)) << "every input fresh";
        // This expires the range computed above too, so only a new write could make it valid again
        // once the other two inputs are refreshed.
        age_out();
        for (int32_t id : inputs) {
            if (id != stale) put(id, 0, id == LIVE_SOG ? 10.0f : 20.0f);
        }
        live_derive_range();
        EXPECT_FALSE(valid(LIVE_RANGE));
    }
}

TEST_F(DerivedTest, SmoothedEngineSpeed) {
    const struct {
        const char* name;
        float from, to, expected;
    } cases[] = {
        {"a jump above 100 rpm is taken at once", 800, 2000, 2000},
        {"a small change moves by 0.9 %", 800, 850, 800.45f},
        {"a drop of exactly 100 rpm is smoothed", 900, 800, 899.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(LIVE_ENGINE_SPEED, 0, c.from);
        put(LIVE_ENGINE_SPEED_SMOOTHED, 0, c.from);
        // Both records were set to the starting speed first, so the step is measured from there:
        // 800 + 0.009 * 50 = 800.45.
        put(LIVE_ENGINE_SPEED, 0, c.to);
        live_derive_smoothed_engine_speed();
        EXPECT_NEAR(value(LIVE_ENGINE_SPEED_SMOOTHED), c.expected, 1e-3);
    }
}

TEST_F(DerivedTest, SmoothedEngineSpeedFollowsTheEnginePosition) {
    settings_set_engine_position(1);
    put(LIVE_ENGINE_SPEED, 1, 3000.0f);
    live_derive_smoothed_engine_speed();
    EXPECT_FLOAT_EQ(value(LIVE_ENGINE_SPEED_SMOOTHED, 1), 3000.0f);
    EXPECT_FALSE(valid(LIVE_ENGINE_SPEED_SMOOTHED, 0));

    const uint32_t integer_speed = 1500;
    ASSERT_TRUE(live_set(LIVE_ENGINE_SPEED, 1, &integer_speed, LIVE_TYPE_UNSIGNED, 2));
    live_derive_smoothed_engine_speed();
    // A speed stored as an integer counts as 0, not 1500, and the drop from 3000 is large enough
    // to be taken at once.
    EXPECT_FLOAT_EQ(value(LIVE_ENGINE_SPEED_SMOOTHED, 1), 0.0f);

    settings_set_engine_position(7);  // out of range: nothing is computed
    // Instance 3 is the last one, so a position of 7 clamped to the table would be noticed here.
    put(LIVE_ENGINE_SPEED, 3, 3000.0f);
    live_derive_smoothed_engine_speed();
    EXPECT_FALSE(valid(LIVE_ENGINE_SPEED_SMOOTHED, 3));
}

}  // namespace
