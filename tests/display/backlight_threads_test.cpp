#include <gtest/gtest.h>

#include <thread>

#include "display/lcd.h"
#include "display/pwm.h"
#include "tests/display/display_fixture.h"

namespace {

// The network brightness command and the buzzer's timer reach the light outputs from their
// own threads while the pages change the brightness on the main thread. If two calls overlap,
// the cached level can end up disagreeing with the output, and a later request for the level
// actually shown would wrongly write nothing.
TEST(BacklightThreadsTest, TheCachedLevelAgreesWithTheOutputAfterConcurrentCalls) {
    DeviceRoot root;
    for (int n : {0, 1, 4})
        root.make_pwm(n);
    const std::string duty = root.at("/sys/class/pwm/pwmchip0/pwm4/duty_cycle");

    std::thread network([] {
        for (int i = 0; i < 200; ++i)
            lcd_set_backlight(i % 2 == 0 ? 128 : 64);
    });
    std::thread buzzer([] {
        for (int i = 0; i < 200; ++i)
            pwm_set_level(0, i % 2 == 0 ? 4980 : 0);
    });
    for (int i = 0; i < 200; ++i) {
        lcd_set_backlight(i % 2 == 0 ? 64 : 128);
        lcd_set_aux_backlight(i % 2 == 0 ? 16 : 32);
    }
    network.join();
    buzzer.join();

    lcd_set_backlight(128);
    EXPECT_EQ(read_file(duty), "341360");
    lcd_set_backlight(64);
    EXPECT_EQ(read_file(duty), "170680");
}

}  // namespace
