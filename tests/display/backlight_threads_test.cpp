#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "display/lcd.h"
#include "display/pwm.h"
#include "tests/display/display_fixture.h"

namespace {

// Waits for an event of another thread, generously: a loaded machine is slow.
bool eventually_true(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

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

// A write of the panel light that is slow (held here until the test lets it through, as a slow
// sysfs would hold it) holds up neither the key light nor the buzzer, which the pages set on
// the main thread; and a request waiting behind it gives way to a newer one, so that the light
// ends at the newest level and a stream of requests never queues up behind a slow write.
TEST(BacklightThreadsTest, ASlowLightWriteHoldsUpNoOtherOutputAndGivesWayToTheNewest) {
    DeviceRoot root;
    root.set_product(PRODUCT_ID_KEYPAD);
    for (int n : {0, 1, 4})
        root.make_pwm(n);
    lcd_set_backlight(128);
    lcd_set_aux_backlight(1);
    pwm_set_level(0, 0);

    WriteRecorder panel(root.at("/sys/class/pwm/pwmchip0/pwm4/duty_cycle"), true);
    // Runs fn on a thread of its own; false when it did not return while the panel was held
    // (it is then let through, so that nothing hangs).
    auto returns_while_held = [&panel](std::function<void()> fn) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            fn();
            done = true;
        });
        const bool in_time = eventually_true([&] { return done.load(); });
        if (!in_time) panel.let_through();
        t.join();
        return in_time;
    };
    std::thread first([] { lcd_set_backlight(64); });
    const bool held = eventually_true([] { return fifo_open_waiting(getpid()); });
    if (!held && !thread_waits_are_named(getpid())) {
        panel.let_through();
        first.join();
        GTEST_SKIP() << "the kernel does not name where threads wait";
    }
    EXPECT_TRUE(held);

    EXPECT_TRUE(returns_while_held([] {
        lcd_set_aux_backlight(255);
        pwm_set_level(0, 4980);
    }));
    EXPECT_EQ(read_file(root.at("/sys/class/pwm/pwmchip0/pwm1/duty_cycle")), "680000");
    EXPECT_EQ(read_file(root.at("/sys/class/pwm/pwmchip0/pwm0/duty_cycle")), "338640");

    // Two more requests for the panel: whichever came first gives way to the other and returns
    // while the first write is still held; the other writes once it is let through.
    std::atomic<int> gave_way{0};
    std::thread second([&] {
        lcd_set_backlight(192);
        if (gave_way == 0) gave_way = 192;
    });
    std::thread third([&] {
        lcd_set_backlight(255);
        if (gave_way == 0) gave_way = 255;
    });
    const bool one_gave_way = eventually_true([&] { return gave_way.load() != 0; });
    panel.let_through();
    first.join();
    second.join();
    third.join();
    ASSERT_TRUE(one_gave_way);
    const std::string newest = gave_way == 192 ? "680000" : "512040";
    EXPECT_EQ(panel.take(), "170680" + newest);
}

}  // namespace
