#include "platform/buzzer.h"

#include <atomic>

#include "display/pwm.h"
#include "os/timer.h"

namespace {

constexpr uint32_t kBuzzerChannel = 0;

struct Buzzer {
    // On at start, so that the first switch-off at start-up reaches the output.
    std::atomic<bool> on{true};
    std::atomic<bool> muted{false};
};

Buzzer g_buzzer;

void set_level(bool on) {
    pwm_set_level(kBuzzerChannel, on ? BUZZER_LEVEL_ON : 0);
    g_buzzer.on.store(on);
}

}  // namespace

void buzzer_set(bool on) {
    if (g_buzzer.muted.load() || on == g_buzzer.on.load()) return;
    set_level(on);
}

void buzzer_off() {
    if (!g_buzzer.muted.load() && g_buzzer.on.load()) set_level(false);
}

void buzzer_beep(uint32_t ms) {
    timer_register(buzzer_off, ms, 0);
    if (!g_buzzer.muted.load() && !g_buzzer.on.load()) set_level(true);
}

void buzzer_mute(bool flag) {
    if (flag && !g_buzzer.muted.load() && g_buzzer.on.load()) set_level(false);
    g_buzzer.muted.store(flag);
}

bool buzzer_is_muted() {
    return g_buzzer.muted.load();
}
bool buzzer_is_on() {
    return g_buzzer.on.load();
}
