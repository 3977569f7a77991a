// The trip computer's integration of distance, fuel and trip time, one tick a second.
#include "ui/gauges/trip_computer.h"

#include <gtest/gtest.h>

#include "live/live.h"
#include "os/root.h"
#include "os/timer.h"
#include "storage/settings.h"
#include "storage/settings_store.h"
#include "tests/support/test_support.h"
#include "ui/page.h"

namespace {

// Gives each case a settings store under a temporary root, a live data store and a timer, then
// drives the trip computer by hand: a case puts live values, lets a second pass with a tick, and
// reads the totals back from the settings and the live records. Starting the trip computer is left
// to the cases, since the totals and rates it finds at that moment are part of what they check.
class TripComputer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The root must be set and the config directory made before the store opens, as the store
        // lives below them.
        root_set(dir.path().c_str());
        make_dirs(dir.at("app/data/config"));
        timer_init(20);
        page_manager_init(100, 100, 50);
        live_init();
        settings_store_open();
        settings_apply();
    }
    void TearDown() override {
        settings_store_close();
        root_set(nullptr);
    }
    static void put(int32_t id, int32_t instance, float v) {
        live_set(id, instance, &v, LIVE_TYPE_FLOAT, LIVE_STATUS_STANDARD);
    }
    static float live(int32_t id, int32_t instance = 0) {
        LiveRecord r{};
        live_get(&r, id, instance);
        return live_value_as_float(r);
    }
    // Ages every value out, as five seconds without messages do.
    static void age_out() {
        for (int i = 0; i < 10; ++i)
            live_age();
    }
    TempDir dir;
};

TEST_F(TripComputer, StartPublishesTheStoredTotalsAndRegistersItsTimer) {
    settings_set_distance_log(12.5f);
    settings_set_fuel_used(2, 40.0f);
    trip_computer_start();
    EXPECT_FLOAT_EQ(live(LIVE_DISTANCE_LOG), 12.5f);
    EXPECT_FLOAT_EQ(live(LIVE_FUEL_USED, 2), 40.0f);
    LiveRecord r{};
    live_get(&r, LIVE_FUEL_USED, 2);
    EXPECT_EQ(r.status, LIVE_STATUS_PROPRIETARY);
    for (int i = 0; i < 99; ++i)
        timer_tick();
    // Put only now, so the first 99 ticks pass without a speed. The mean of 0 and 36 knots over
    // one second adds 18 / 3600 NM to the stored 12.5.
    put(LIVE_SOG, 0, 36.0f);
    timer_tick();  // the hundredth 10 ms tick: the first second
    EXPECT_NEAR(settings_distance_log(), 12.5f + 18.0f / 3600.0f, 1e-6);
}

TEST_F(TripComputer, IntegratesSpeedOverGroundWithTheTrapezoidRule) {
    trip_computer_start();
    const struct {
        bool valid;
        float knots;
        float added_nm;
    } seconds[] = {
        {true, 10.0f, 5.0f / 3600.0f},  // from the 0 seen at start
        {true, 10.0f, 10.0f / 3600.0f},
        {false, 0.0f, 0.0f},
        {true, 8.0f, 4.0f / 3600.0f},  // after a gap, half the new speed
    };
    float expected = 0.0f;
    for (const auto& s : seconds) {
        if (s.valid) {
            put(LIVE_SOG, 0, s.knots);
        } else {
            // The gap adds nothing and also drops the 10 knots before it: the next second counts
            // (0 + 8) / 2 = 4 knots, not (10 + 8) / 2 = 9.
            age_out();
        }
        trip_computer_tick();
        expected += s.added_nm;
        EXPECT_NEAR(settings_distance_log(), expected, 1e-6);
        EXPECT_FLOAT_EQ(live(LIVE_DISTANCE_LOG), settings_distance_log());
    }
}

TEST_F(TripComputer, IntegratesEachEnginesFuelRate) {
    // Start takes this as the previous rate, so the first second counts in full: (36 + 36) / 2 /
    // 3600 = 0.01.
    put(LIVE_FUEL_RATE, 1, 36.0f);  // already running at start
    trip_computer_start();
    trip_computer_tick();
    EXPECT_NEAR(settings_fuel_used(1), 0.01f, 1e-6);
    put(LIVE_FUEL_RATE, 1, 72.0f);
    trip_computer_tick();
    EXPECT_NEAR(settings_fuel_used(1), 0.01f + 0.015f, 1e-6);
    EXPECT_FLOAT_EQ(live(LIVE_FUEL_USED, 1), settings_fuel_used(1));
    EXPECT_EQ(settings_fuel_used(0), 0.0f);
    // Unlike a lost speed, a lost rate counts as a fall to 0: (72 + 0) / 2 / 3600 = 0.01 is still
    // added, and nothing from the next second on.
    age_out();
    trip_computer_tick();
    EXPECT_NEAR(settings_fuel_used(1), 0.025f + 0.01f, 1e-6) << "half the last rate, then none";
    trip_computer_tick();
    EXPECT_NEAR(settings_fuel_used(1), 0.035f, 1e-6);
}

TEST_F(TripComputer, TripTimesRunWhileEngineZeroOrOneRuns) {
    trip_computer_start();
    const struct {
        int32_t engine;  // -1: none
        // The running total, not the row's own share: engine 2 adds nothing, engine 1 brings it to
        // 1 s and engine 0 to 2 s.
        float expected;
    } seconds[] = {{-1, 0.0f}, {2, 0.0f}, {1, 1.0f}, {0, 2.0f}};
    for (const auto& s : seconds) {
        // Drops the engine speed put by the row before, which would otherwise keep its engine
        // running in this second.
        age_out();
        if (s.engine >= 0) put(LIVE_ENGINE_SPEED, s.engine, 800.0f);
        trip_computer_tick();
        EXPECT_EQ(settings_trip1_time(), s.expected);
        EXPECT_EQ(settings_trip2_time(), s.expected);
    }
}

}  // namespace
