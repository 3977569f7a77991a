// The buzzer on PWM channel 0. Used from the main thread, from timer callbacks and from the
// off-timer on the signal thread; one lock makes each call's test and change of the state one
// step, and is never held while the output is written. A call that changes the state writes the
// output before it returns, waiting at most for a write of the buzzer already in progress (and
// not even that once a newer change has come, which then writes in its place); a call that
// changes nothing never waits.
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
