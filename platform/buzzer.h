// The buzzer on PWM channel 0. Used from the main thread and from the off-timer on the signal
// thread; the state is two flags that never need to agree with each other under a lock.
#pragma once

#include <cstdint>

constexpr uint32_t BUZZER_LEVEL_ON = 4980;  // of 10000

void buzzer_set(bool on);
void buzzer_off();
// Sounds for ms milliseconds; a new beep while one runs restarts the off-timer.
void buzzer_beep(uint32_t ms);
void buzzer_mute(bool flag);
bool buzzer_is_muted();
bool buzzer_is_on();
