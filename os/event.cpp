/*
 * Builds a waitable flag from a mutex, a condition variable and an integer that the mutex guards.
 * Setting stores the flag and wakes the waiters under the lock; a wait tests the flag before it
 * sleeps, so an earlier set is not lost. A handle points to a heap record whose tag must match
 * before its lock is touched: create writes the tag once the record is ready, and destroy clears
 * it before freeing.
 */
#include "os/event.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <new>

struct OsEventRecord {
    uint32_t tag;
    pthread_mutex_t lock;
    pthread_cond_t condition;
    int32_t signalled;
    int32_t manual_reset;
};

namespace {
bool valid(OsEvent* handle) {
    return handle != nullptr && *handle != nullptr && (*handle)->tag == OS_EVENT_TAG;
}
}  // namespace

bool os_event_create(OsEvent* handle_out, bool manual_reset) {
    if (handle_out == nullptr) return false;
    auto* record = new (std::nothrow) OsEventRecord{};
    if (record == nullptr) return false;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Must be the clock that os_event_wait takes its deadline from.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    const bool ok = pthread_mutex_init(&record->lock, nullptr) == 0 &&
                    pthread_cond_init(&record->condition, &attr) == 0;
    pthread_condattr_destroy(&attr);
    if (!ok) {
        delete record;
        return false;
    }
    record->tag = OS_EVENT_TAG;
    record->manual_reset = manual_reset ? 1 : 0;
    *handle_out = record;
    return true;
}

bool os_event_set(OsEvent* handle) {
    if (!valid(handle)) return false;
    OsEventRecord* e = *handle;
    if (pthread_mutex_lock(&e->lock) != 0) return false;
    e->signalled = 1;
    pthread_cond_broadcast(&e->condition);
    pthread_mutex_unlock(&e->lock);
    return true;
}

bool os_event_reset(OsEvent* handle) {
    if (!valid(handle)) return false;
    OsEventRecord* e = *handle;
    if (pthread_mutex_lock(&e->lock) != 0) return false;
    e->signalled = 0;
    pthread_mutex_unlock(&e->lock);
    return true;
}

bool os_event_wait(OsEvent* handle, uint32_t ms) {
    if (!valid(handle)) return false;
    OsEventRecord* e = *handle;
    if (pthread_mutex_lock(&e->lock) != 0) return false;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // pthread_cond_timedwait refuses nanoseconds of a full second or more: 600 ms plus 700 ms
    // becomes one second and 300000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    bool result = e->signalled == 1;
    bool failed = false;
    while (!result) {
        const int rc = pthread_cond_timedwait(&e->condition, &e->lock, &deadline);
        // Read again after each return, since wakeups can be spurious and a set may arrive just as
        // the time runs out.
        result = e->signalled == 1;
        if (rc == ETIMEDOUT) break;
        // Any other failure would fail again at once: the loop would spin without a deadline.
        if (rc != 0 && rc != EINTR) {
            failed = !result;
            break;
        }
    }
    // A failed wait saw nothing, so it consumes nothing either.
    if (e->manual_reset == 0 && !failed) e->signalled = 0;
    pthread_mutex_unlock(&e->lock);
    return result;
}

bool os_event_destroy(OsEvent* handle) {
    if (!valid(handle)) return false;
    OsEventRecord* e = *handle;
    pthread_mutex_lock(&e->lock);
    e->signalled = 1;
    pthread_cond_broadcast(&e->condition);
    pthread_mutex_unlock(&e->lock);
    pthread_cond_destroy(&e->condition);
    pthread_mutex_destroy(&e->lock);
    e->tag = 0;
    delete e;
    *handle = nullptr;
    return true;
}
