/*
 * Counts registered callbacks down in ticks and runs those that reach zero. timer_tick works in
 * two steps: under the lock it updates the slots and copies due callbacks to a second table, then
 * it releases the lock and calls them in slot order. Until timer_init has succeeded, registering
 * and unregistering return false and a tick does nothing. Calling timer_init again drops every
 * registration.
 */
#include "os/timer.h"

#include <atomic>
#include <new>

#include "os/mutex.h"

namespace {

// A null callback marks a free slot. In a used slot the countdown is at least 1, so the decrement
// in timer_tick cannot wrap.
struct TimerSlot {
    TimerCallback callback;
    uint32_t countdown;  // ticks
    uint32_t reload;     // ticks; 0 = one-shot
};

struct TimerService {
    std::atomic<bool> initialised{false};
    OsMutex lock = nullptr;
    TimerSlot* slots = nullptr;
    // As long as slots; a tick adds at most one entry per slot, so it cannot overflow.
    TimerCallback* due = nullptr;
    uint32_t due_count = 0;
    uint32_t capacity = 0;
};

TimerService g_timers;

// Deleting null is harmless, so this also cleans up when only one of the two allocations
// succeeded.
void release_tables() {
    delete[] g_timers.slots;
    delete[] g_timers.due;
    g_timers.slots = nullptr;
    g_timers.due = nullptr;
    g_timers.capacity = 0;
    g_timers.due_count = 0;
}

}  // namespace

bool timer_init(uint32_t capacity) {
    if (g_timers.initialised.load()) {
        os_mutex_lock(&g_timers.lock);
        g_timers.initialised.store(false);
        release_tables();
        os_mutex_unlock(&g_timers.lock);
        os_mutex_destroy(&g_timers.lock);
    }
    if (!os_mutex_create(&g_timers.lock)) return false;
    g_timers.slots = new (std::nothrow) TimerSlot[capacity]{};
    g_timers.due = new (std::nothrow) TimerCallback[capacity]{};
    if (g_timers.slots == nullptr || g_timers.due == nullptr) {
        release_tables();
        os_mutex_destroy(&g_timers.lock);
        return false;
    }
    g_timers.capacity = capacity;
    // Set last, so that whoever reads true finds the lock, both tables and the capacity in place.
    g_timers.initialised.store(true);
    return true;
}

bool timer_register(TimerCallback callback, uint32_t first_ms, uint32_t period_ms) {
    if (!g_timers.initialised.load() || callback == nullptr) return false;
    // Times round down to whole ticks: 25 ms gives 2. Anything under 10 ms is raised to 1, because
    // a countdown of 0 would wrap at the next tick.
    uint32_t first_ticks = first_ms / TIMER_TICK_MS;
    if (first_ticks == 0) first_ticks = 1;
    uint32_t period_ticks = period_ms / TIMER_TICK_MS;
    // A period of 5 ms would round to 0 and turn a periodic timer into a one-shot.
    if (period_ms != 0 && period_ticks == 0) period_ticks = 1;

    OsMutexGuard guard(&g_timers.lock);
    // Clearing the old entry first lets a callback be registered again even when the table is
    // full.
    for (uint32_t i = 0; i < g_timers.capacity; ++i) {
        if (g_timers.slots[i].callback == callback) g_timers.slots[i] = {};
    }
    for (uint32_t i = 0; i < g_timers.capacity; ++i) {
        if (g_timers.slots[i].callback == nullptr) {
            g_timers.slots[i] = {callback, first_ticks, period_ticks};
            return true;
        }
    }
    return false;
}

// A callback that the current tick has already copied to the due list still runs once after this
// returns.
bool timer_unregister(TimerCallback callback) {
    if (!g_timers.initialised.load() || callback == nullptr) return false;
    OsMutexGuard guard(&g_timers.lock);
    bool freed = false;
    for (uint32_t i = 0; i < g_timers.capacity; ++i) {
        if (g_timers.slots[i].callback == callback) {
            g_timers.slots[i] = {};
            freed = true;
        }
    }
    return freed;
}

void timer_tick() {
    if (!g_timers.initialised.load()) return;
    os_mutex_lock(&g_timers.lock);
    for (uint32_t i = 0; i < g_timers.capacity; ++i) {
        TimerSlot& slot = g_timers.slots[i];
        if (slot.callback == nullptr) continue;
        // With first_ms 20 and period_ms 50 the slot holds 2 and 5: it fires on the second tick,
        // then on every fifth.
        if (--slot.countdown != 0) continue;
        g_timers.due[g_timers.due_count++] = slot.callback;
        if (slot.reload == 0) {
            // Freed before the callback runs, so a one-shot that registers itself again keeps its
            // new slot.
            slot = {};
        } else {
            slot.countdown = slot.reload;
        }
    }
    const uint32_t count = g_timers.due_count;
    os_mutex_unlock(&g_timers.lock);
    // Only the signal thread ticks, so the due list is its own while the callbacks run.
    for (uint32_t i = 0; i < count; ++i)
        g_timers.due[i]();
    g_timers.due_count = 0;
}
