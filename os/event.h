// Events with timed waits on the monotonic clock, so that setting the wall clock neither
// shortens nor stretches a wait.
#pragma once

#include <cstdint>

constexpr uint32_t OS_EVENT_TAG = 0x56473829;

struct OsEventRecord;
using OsEvent = OsEventRecord*;

// manual_reset false: a wait that returns (success or timeout) clears the event.
bool os_event_create(OsEvent* handle_out, bool manual_reset);
bool os_event_set(OsEvent* handle);
// Clears a manual-reset event.
bool os_event_reset(OsEvent* handle);
// True when the event was or became set within ms milliseconds.
bool os_event_wait(OsEvent* handle, uint32_t ms);
// Wakes every waiter first; no thread may still be waiting or about to wait.
bool os_event_destroy(OsEvent* handle);
