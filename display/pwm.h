// PWM outputs through the sysfs PWM class: 0 buzzer, 1 key backlight, 2 panel backlight.
// Reached from the main thread, the buzzer's off-timer on the signal thread and the network
// brightness command. The writes of one channel take turns (os/write_turn.h): a call may
// block for its own few sysfs writes and for one write of the same channel in progress, never
// for another channel's, and the channel ends at the newest level asked for.
#pragma once

#include <cstdint>

constexpr uint32_t PWM_LEVEL_MAX = 10000;
constexpr uint32_t PWM_CHANNELS = 3;

// level 0..10000 (hundredths of a percent of the period); larger values count as 10000.
// Channels above 2 are ignored. The first call on a channel exports and enables it when the
// kernel has not made its directory yet.
void pwm_set_level(uint32_t channel, uint32_t level);
