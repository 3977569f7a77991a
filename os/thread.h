// Threads of the display and of the NMEA 2000 stack.
//
// A thread is a heap record reached through a handle variable owned by its creator; operations
// take the address of that variable. The first word of every record is a kind tag, so that a
// stale or foreign pointer is refused instead of being used.
#pragma once

#include <cstdint>

constexpr uint32_t OS_THREAD_TAG = 0x10293847;

enum OsThreadState : int32_t {
    OS_THREAD_INVALID = 0,
    OS_THREAD_CREATED = 1,
    OS_THREAD_RUNNING = 2,
    OS_THREAD_STOP_REQUESTED = 3,
    OS_THREAD_FINISHED = 4,
};

struct OsThreadRecord;
using OsThread = OsThreadRecord*;

// The body receives the address of a handle to its own record; it loops while
// os_thread_is_running(self) is true.
using OsThreadEntry = void (*)(OsThread* self, void* argument);

// Creates the process-wide thread-start lock; start-up calls it before the first thread.
void os_thread_lock_init();

// What every thread of the program runs first, before its body: start-up registers the crash
// handler's per-thread installation here, as the crash handler sits in a layer above this one.
// Set before the first thread starts; threads started before it run nothing.
using OsThreadStartHook = void (*)();
void os_thread_set_start_hook(OsThreadStartHook hook);
// Runs the hook; the start routine of a thread made without os_thread_create calls it first.
void os_thread_started();

// False for a null handle_out or entry, no memory, or a thread the system refuses.
// Threads ask for real-time round-robin priority 60; where the process may not use real-time
// scheduling the thread is created with the default policy instead.
bool os_thread_create(OsThread* handle_out, OsThreadEntry entry, void* argument, int32_t level);
bool os_thread_is_running(OsThread* handle);
int32_t os_thread_state(OsThread* handle);
bool os_thread_request_stop(OsThread* handle);
// Waits for the body to return; the record stays allocated.
bool os_thread_stop_and_join(OsThread* handle);
// Waits for the body to return, frees the record and sets *handle to null.
bool os_thread_join_and_free(OsThread* handle);
// Applies the priority of the level (0..6; anything else counts as 3) with the round-robin
// policy; false when the handle is invalid or the system refuses.
bool os_thread_set_level(OsThread* handle, int32_t level);
// The real-time priority that a level stands for.
int os_level_priority(int32_t level);

// Sleeps ms milliseconds, continuing after interruptions; always true.
bool os_sleep_ms(uint32_t ms);
