#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/layers.h"
#include "os/timer.h"
#include "platform/buzzer.h"
#include "tests/display/display_fixture.h"

namespace {

constexpr const char* kDuty = "/sys/class/pwm/pwmchip0/pwm0/duty_cycle";

void ticks(int n) {
    for (int i = 0; i < n; ++i)
        timer_tick();
}

// The buzzer sounds at 4980 of 10000: 338640 ns of the 680000 ns period.
class BuzzerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        layers_connect();  // the buzzer writes through the display's PWM
        ASSERT_TRUE(timer_init(20));
        root.make_pwm(0);
        buzzer_mute(false);
        buzzer_off();
        duty = std::make_unique<WriteRecorder>(root.at(kDuty));
    }
    DeviceRoot root;
    std::unique_ptr<WriteRecorder> duty;
};

TEST_F(BuzzerTest, SecondBeepRestartsTheOffTimer) {
    buzzer_beep(200);
    ticks(5);  // 50 ms later
    buzzer_beep(200);
    ticks(19);
    EXPECT_TRUE(buzzer_is_on());
    ticks(1);  // 200 ms after the second beep
    EXPECT_FALSE(buzzer_is_on());
    EXPECT_EQ(duty->take(), "3386400");  // sounded once, silenced once
}

void beep_again() {
    buzzer_beep(200);
}

TEST_F(BuzzerTest, ABeepWhileTheLastOneEndsStillSoundsItsTime) {
    // Both fall due in one tick, the new beep first: the old beep's off-timer is already taken
    // when the new beep comes, and its run must not cut the new one off.
    timer_register(beep_again, 100, 0);
    buzzer_beep(100);
    ticks(10);
    EXPECT_TRUE(buzzer_is_on());
    ticks(19);
    EXPECT_TRUE(buzzer_is_on());
    ticks(1);
    EXPECT_FALSE(buzzer_is_on());
    EXPECT_EQ(duty->take(), "3386400");
}

TEST_F(BuzzerTest, MuteSilencesAtOnceAndBlocksSounding) {
    buzzer_set(true);
    buzzer_mute(true);
    EXPECT_FALSE(buzzer_is_on());
    buzzer_set(true);
    buzzer_beep(100);
    EXPECT_FALSE(buzzer_is_on());
    EXPECT_EQ(duty->take(), "3386400");
    EXPECT_TRUE(buzzer_is_muted());
}

TEST_F(BuzzerTest, SetWritesOnlyChanges) {
    buzzer_set(true);
    buzzer_set(true);
    buzzer_set(false);
    buzzer_off();
    EXPECT_EQ(duty->take(), "3386400");
}

}  // namespace
