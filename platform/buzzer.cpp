#include "platform/buzzer.h"

#include <mutex>

#include "display/pwm.h"
#include "os/timer.h"

namespace {

constexpr uint32_t kBuzzerChannel = 0;

struct Buzzer {
    // Every test of the flags and the output it decides run together, whichever thread calls.
    std::mutex lock;
    // On at start, so that the first switch-off at start-up reaches the output.
    bool on = true;
    bool muted = false;
    // Which of the two off-timers belongs to the latest beep.
    int current = 0;
};

Buzzer g_buzzer;

void set_level_locked(bool on) {
    pwm_set_level(kBuzzerChannel, on ? BUZZER_LEVEL_ON : 0);
    g_buzzer.on = on;
}

void off_locked() {
    if (!g_buzzer.muted && g_buzzer.on) set_level_locked(false);
}

// A beep's off-timer may already be due, taken by the tick but not yet run, when the next beep
// comes; run then, it would end the new beep at once. Beeps take turns between two timers, and
// only the latest beep's timer switches off.
template <int N>
void beep_over() {
    std::lock_guard<std::mutex> hold(g_buzzer.lock);
    if (g_buzzer.current == N) off_locked();
}

constexpr TimerCallback kBeepOver[2] = {beep_over<0>, beep_over<1>};

}  // namespace

void buzzer_set(bool on) {
    std::lock_guard<std::mutex> hold(g_buzzer.lock);
    if (g_buzzer.muted || on == g_buzzer.on) return;
    set_level_locked(on);
}

void buzzer_off() {
    std::lock_guard<std::mutex> hold(g_buzzer.lock);
    off_locked();
}

void buzzer_beep(uint32_t ms) {
    std::lock_guard<std::mutex> hold(g_buzzer.lock);
    timer_unregister(kBeepOver[g_buzzer.current]);
    g_buzzer.current = 1 - g_buzzer.current;
    timer_register(kBeepOver[g_buzzer.current], ms, 0);
    if (!g_buzzer.muted && !g_buzzer.on) set_level_locked(true);
}

void buzzer_mute(bool flag) {
    std::lock_guard<std::mutex> hold(g_buzzer.lock);
    if (flag && !g_buzzer.muted && g_buzzer.on) set_level_locked(false);
    g_buzzer.muted = flag;
}

bool buzzer_is_muted() {
    std::lock_guard<std::mutex> hold(g_buzzer.lock);
    return g_buzzer.muted;
}
bool buzzer_is_on() {
    std::lock_guard<std::mutex> hold(g_buzzer.lock);
    return g_buzzer.on;
}
