// PWM outputs through the sysfs PWM class: 0 buzzer, 1 key backlight, 2 panel backlight.
#pragma once

#include <cstdint>

constexpr uint32_t PWM_LEVEL_MAX = 10000;

// level 0..10000 (hundredths of a percent of the period); larger values count as 10000.
void pwm_set_level(uint32_t channel, uint32_t level);
