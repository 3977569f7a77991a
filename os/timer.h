// Software timers: periodic and one-shot callbacks run by timer_tick, which the signal thread
// calls every 10 ms. Callbacks run on the signal thread without the service lock held, so they
// may register and unregister timers, themselves included; they must return quickly.
#pragma once

#include <cstdint>

using TimerCallback = void (*)();

constexpr uint32_t TIMER_TICK_MS = 10;

bool timer_init(uint32_t capacity);
// One slot per callback: registering a callback again replaces its timing. period_ms 0 is a
// one-shot. False when the service is not initialised or every slot is taken.
bool timer_register(TimerCallback callback, uint32_t first_ms, uint32_t period_ms);
// True when a slot was freed.
bool timer_unregister(TimerCallback callback);
void timer_tick();
