#include "platform/buzzer.h"

#include <mutex>

#include "display/pwm.h"
#include "display/write_turn.h"
#include "os/timer.h"

namespace {

constexpr uint32_t kBuzzerChannel = 0;

// What the output was last set to; unknown until the first write.
enum class Written { unknown, silent, sounding };

struct Buzzer {
    // Every test of the flags and the change it decides run together, whichever thread calls.
    // Held for memory only: the output is written after it is released.
    std::mutex lock;
    // On at start, so that the first switch-off at start-up reaches the output.
    bool on = true;
    bool muted = false;
    // Which of the two off-timers belongs to the latest beep.
    int current = 0;
    // The writes of the output take turns; the turn's holder alone touches written.
    WriteTurns turns;
    Written written = Written::unknown;
};

Buzzer g_buzzer;

// After a call changed the flag, with the lock released: a slow sysfs write then holds up only
// another change of the buzzer that comes meanwhile, and not even that once a newer one has
// come. The flag is read when the turn comes, so that the output ends at the newest decision
// whatever order the threads reach their turns in.
void write_output() {
    WriteTurn turn(g_buzzer.turns);
    if (!turn.mine()) return;
    bool on;
    {
        std::lock_guard<std::mutex> hold(g_buzzer.lock);
        on = g_buzzer.on;
    }
    const Written want = on ? Written::sounding : Written::silent;
    if (want == g_buzzer.written) return;
    pwm_set_level(kBuzzerChannel, on ? BUZZER_LEVEL_ON : 0);
    g_buzzer.written = want;
}

// Under the lock; true when the output must follow.
bool off_locked() {
    if (g_buzzer.muted || !g_buzzer.on) return false;
    g_buzzer.on = false;
    return true;
}

// A beep's off-timer may already be due, taken by the tick but not yet run, when the next beep
// comes; run then, it would end the new beep at once. Beeps take turns between two timers, and
// only the latest beep's timer switches off.
template <int N>
void beep_over() {
    bool changed = false;
    {
        std::lock_guard<std::mutex> hold(g_buzzer.lock);
        if (g_buzzer.current == N) changed = off_locked();
    }
    if (changed) write_output();
}

constexpr TimerCallback kBeepOver[2] = {beep_over<0>, beep_over<1>};

}  // namespace

void buzzer_set(bool on) {
    {
        std::lock_guard<std::mutex> hold(g_buzzer.lock);
        if (g_buzzer.muted || on == g_buzzer.on) return;
        g_buzzer.on = on;
    }
    write_output();
}

void buzzer_off() {
    bool changed;
    {
        std::lock_guard<std::mutex> hold(g_buzzer.lock);
        changed = off_locked();
    }
    if (changed) write_output();
}

void buzzer_beep(uint32_t ms) {
    {
        std::lock_guard<std::mutex> hold(g_buzzer.lock);
        timer_unregister(kBeepOver[g_buzzer.current]);
        g_buzzer.current = 1 - g_buzzer.current;
        timer_register(kBeepOver[g_buzzer.current], ms, 0);
        if (g_buzzer.muted || g_buzzer.on) return;
        g_buzzer.on = true;
    }
    write_output();
}

void buzzer_mute(bool flag) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> hold(g_buzzer.lock);
        if (flag && !g_buzzer.muted && g_buzzer.on) {
            g_buzzer.on = false;
            changed = true;
        }
        g_buzzer.muted = flag;
    }
    if (changed) write_output();
}

bool buzzer_is_muted() {
    std::lock_guard<std::mutex> hold(g_buzzer.lock);
    return g_buzzer.muted;
}
bool buzzer_is_on() {
    std::lock_guard<std::mutex> hold(g_buzzer.lock);
    return g_buzzer.on;
}
