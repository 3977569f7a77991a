// The buzzer on PWM channel 0. Used from the main thread, from timer callbacks and from the
// off-timer on the signal thread; one lock makes each call's test and change of the output one
// step.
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
