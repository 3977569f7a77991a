// The hardware watchdog: once open and enabled it resets the board unless kicked at least every
// 3 seconds. WATCHDOG_OFF (set to anything) makes every operation do nothing.
// Main thread only.
#pragma once

constexpr int WATCHDOG_TIMEOUT_S = 3;

void watchdog_open();
void watchdog_kick();
// Calibrations switch the watchdog off and on while they wait for the operator.
void watchdog_enable(bool on);
bool watchdog_is_enabled();
// The magic close: the timer stops and the board is not reset.
void watchdog_close();
