#include <gtest/gtest.h>

#include <vector>

#include "os/timer.h"
#include "platform/buzzer.h"

namespace {

std::vector<uint32_t> g_levels;  // levels written to the buzzer channel

void ticks(int n) {
    for (int i = 0; i < n; ++i)
        timer_tick();
}

class BuzzerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(timer_init(20));
        buzzer_mute(false);
        buzzer_off();
        g_levels.clear();
    }
};

TEST_F(BuzzerTest, SecondBeepRestartsTheOffTimer) {
    buzzer_beep(200);
    ticks(5);  // 50 ms later
    buzzer_beep(200);
    EXPECT_EQ(g_levels, std::vector<uint32_t>({4980}));  // sounded once
    ticks(19);
    EXPECT_TRUE(buzzer_is_on());
    ticks(1);  // 200 ms after the second beep
    EXPECT_FALSE(buzzer_is_on());
    EXPECT_EQ(g_levels, std::vector<uint32_t>({4980, 0}));
}

TEST_F(BuzzerTest, MuteSilencesAtOnceAndBlocksSounding) {
    buzzer_set(true);
    buzzer_mute(true);
    EXPECT_FALSE(buzzer_is_on());
    buzzer_set(true);
    buzzer_beep(100);
    EXPECT_FALSE(buzzer_is_on());
    EXPECT_EQ(g_levels, std::vector<uint32_t>({4980, 0}));
    EXPECT_TRUE(buzzer_is_muted());
}

TEST_F(BuzzerTest, SetWritesOnlyChanges) {
    buzzer_set(true);
    buzzer_set(true);
    buzzer_set(false);
    buzzer_off();
    EXPECT_EQ(g_levels, std::vector<uint32_t>({4980, 0}));
}

}  // namespace

// Stand-in for the PWM output until the display module is in the tree.
void pwm_set_level(uint32_t channel, uint32_t level) {
    if (channel == 0) g_levels.push_back(level);
}
