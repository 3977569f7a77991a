// The buzzer from several threads, as the program uses it: key beeps and the alarm from the
// main loop, the beep's end and the alarm's beats from the signal thread. A write of PWM channel
// 0 that is slow (held here until the test lets it through, as a slow sysfs would hold it) must
// hold up no call that has nothing to write, and the output must end as the buzzer says it is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "os/timer.h"
#include "platform/buzzer.h"
#include "tests/display/display_fixture.h"

namespace {

constexpr const char* kDuty = "/sys/class/pwm/pwmchip0/pwm0/duty_cycle";

// Waits for an event of another thread, generously: a loaded machine is slow.
bool eventually_true(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class BuzzerThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(timer_init(20));
        root.make_pwm(0);
        buzzer_mute(false);
        buzzer_off();
    }
    // Starts fn on a thread of its own with the duty cycle held, and waits until its write
    // waits on the hold; false (and everything let through) when the kernel cannot say so.
    bool hold_a_write(const std::function<void()>& fn) {
        held = std::make_unique<WriteRecorder>(root.at(kDuty), true);
        writer = std::thread(fn);
        if (eventually_true([] { return fifo_open_waiting(getpid()); })) return true;
        const bool named = thread_waits_are_named(getpid());
        held->let_through();
        writer.join();
        if (named) ADD_FAILURE() << "the write never reached the output";
        return false;
    }
    // Runs fn on a thread of its own; false when it did not return while the write was held
    // (it is then let through, so that nothing hangs).
    bool returns_while_held(const std::function<void()>& fn) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            fn();
            done = true;
        });
        const bool in_time = eventually_true([&] { return done.load(); });
        if (!in_time) held->let_through();
        t.join();
        return in_time;
    }
    void TearDown() override {
        if (held) held->let_through();
        if (writer.joinable()) writer.join();
    }
    DeviceRoot root;
    std::unique_ptr<WriteRecorder> held;
    std::thread writer;
};

// A beep's sounding is held in its write; what the main loop asks meanwhile changes nothing on
// the output and must not wait for it.
TEST_F(BuzzerThreadsTest, CallsWithNothingToWriteDoNotWaitForAWriteInProgress) {
    if (!hold_a_write([] { buzzer_beep(500); })) GTEST_SKIP() << "the kernel does not name waits";
    const struct {
        const char* name;
        void (*call)();
    } cases[] = {
        {"is it on", [] { EXPECT_TRUE(buzzer_is_on()); }},
        {"is it muted", [] { EXPECT_FALSE(buzzer_is_muted()); }},
        {"a key beep while it sounds", [] { buzzer_beep(100); }},
        {"on while it is on", [] { buzzer_set(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(returns_while_held(c.call));
    }
    held->let_through();
    writer.join();
    EXPECT_EQ(held->take(), "338640");
}

// While the alarm's beat is held in its write, the beep's end asks for silence and a key beep
// for sound again: the older of the two waiting requests gives way to the newer and returns
// while the write is held, and the output ends as the newest says, sounding, without the
// silence in between ever reaching it.
TEST_F(BuzzerThreadsTest, ARequestWaitingBehindASlowWriteGivesWayAndTheOutputEndsAtTheNewest) {
    if (!hold_a_write([] { buzzer_set(true); })) GTEST_SKIP() << "the kernel does not name waits";
    std::atomic<int> returned{0};
    std::thread off([&] {
        buzzer_off();
        returned.fetch_add(1);
    });
    // Asked from a thread of its own: the question must not wait for the write either.
    EXPECT_TRUE(returns_while_held([] {
        while (buzzer_is_on())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    std::thread beep([&] {
        buzzer_beep(100);
        returned.fetch_add(1);
    });
    const bool one_gave_way = eventually_true([&] { return returned.load() >= 1; });
    held->let_through();
    writer.join();
    off.join();
    beep.join();
    EXPECT_TRUE(one_gave_way);
    EXPECT_TRUE(buzzer_is_on());
    EXPECT_EQ(held->take(), "338640");
}

}  // namespace
