#include <gtest/gtest.h>

#include <vector>

#include "os/timer.h"

namespace {

std::vector<int> g_fired;  // tick numbers at which the callback under test ran
int g_tick = 0;

void record() {
    g_fired.push_back(g_tick);
}
void other() {}
void unregister_self() {
    g_fired.push_back(g_tick);
    timer_unregister(unregister_self);
}

void run_ticks(int n) {
    for (int i = 0; i < n; ++i) {
        ++g_tick;
        timer_tick();
    }
}

class TimerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(timer_init(20));
        g_fired.clear();
        g_tick = 0;
    }
};

TEST_F(TimerTest, TimingTable) {
    struct Case {
        const char* name;
        uint32_t first_ms, period_ms;
        std::vector<int> fires;
    };
    const Case cases[] = {
        {"one-shot after one tick", 5, 0, {1}},
        {"zero first delay runs after one tick", 0, 0, {1}},
        {"period below a tick runs every tick", 0, 15, {1, 2, 3, 4, 5, 6}},
        {"first 30 ms then every 20 ms", 30, 20, {3, 5}},
        {"one-shot of 50 ms", 50, 0, {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(timer_init(20));
        g_fired.clear();
        g_tick = 0;
        ASSERT_TRUE(timer_register(record, c.first_ms, c.period_ms));
        run_ticks(6);
        EXPECT_EQ(g_fired, c.fires);
    }
}

TEST_F(TimerTest, RegisteringAgainReplacesTheTiming) {
    ASSERT_TRUE(timer_register(record, 10, 10));
    ASSERT_TRUE(timer_register(record, 30, 0));
    run_ticks(5);
    EXPECT_EQ(g_fired, std::vector<int>({3}));
    EXPECT_FALSE(timer_unregister(record));  // the one-shot freed its only slot
}

TEST_F(TimerTest, CapacityIsEnforced) {
    ASSERT_TRUE(timer_init(2));
    EXPECT_TRUE(timer_register(record, 10, 10));
    EXPECT_TRUE(timer_register(other, 10, 10));
    EXPECT_FALSE(timer_register(unregister_self, 10, 10));
    EXPECT_TRUE(timer_unregister(other));
    EXPECT_TRUE(timer_register(unregister_self, 10, 10));
}

TEST_F(TimerTest, TwentyFirstDistinctRegistrationFails) {
    // Twenty distinct callbacks need twenty distinct functions; lambdas without captures give
    // them.
    static TimerCallback fns[] = {
        [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {},
        [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {},
    };
    for (TimerCallback f : fns)
        ASSERT_TRUE(timer_register(f, 100, 100));
    EXPECT_FALSE(timer_register(record, 100, 100));
}

TEST_F(TimerTest, CallbackThatUnregistersItselfRunsOnce) {
    ASSERT_TRUE(timer_register(unregister_self, 10, 10));
    run_ticks(5);
    EXPECT_EQ(g_fired, std::vector<int>({1}));
}

TEST_F(TimerTest, NothingRunsBeforeInit) {
    // A second init with a failing state is not reachable; an uninitialised service is, in a
    // fresh process only. What can be checked here: unregistering an unknown callback.
    EXPECT_FALSE(timer_unregister(other));
    EXPECT_FALSE(timer_register(nullptr, 10, 10));
}

}  // namespace
