/*
 * Runs thread bodies on pthreads, with a heap record that carries each thread's state from
 * creation to the join. os_thread_create publishes the handle under a start lock that the new
 * thread must pass first; the thread then runs the start hook, applies its level and enters the
 * body. Stopping is cooperative: a request only changes the state, which the body has to poll.
 * Once a thread has started, its record is freed by os_thread_join_and_free alone.
 */
#include "os/thread.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>

#include "os/mutex.h"

struct OsThreadRecord {
    uint32_t tag;
    std::atomic<int32_t> state;
    pthread_t thread;
    OsThreadEntry entry;
    void* argument;
    int32_t level;
    bool joined;  // a system thread may be joined once; a later join only frees
};

namespace {

constexpr int kLevelPriority[7] = {15, 30, 45, 60, 75, 90, 98};
constexpr int kDefaultPriority = 60;

OsMutex g_start_lock = nullptr;
std::atomic<OsThreadStartHook> g_start_hook{nullptr};

bool valid(OsThread* handle) {
    return handle != nullptr && *handle != nullptr && (*handle)->tag == OS_THREAD_TAG;
}

void* start_routine(void* arg) {
    auto* record = static_cast<OsThreadRecord*>(arg);
    // The creator holds the lock until it has stored the handle.
    os_mutex_lock(&g_start_lock);
    os_mutex_unlock(&g_start_lock);
    os_thread_started();
    // The body gets the address of this local copy, not of the creator's handle variable.
    OsThread self = record;
    // A refusal is ignored: the thread then keeps the scheduling it was created with.
    os_thread_set_level(&self, record->level);
    record->entry(&self, record->argument);
    record->state.store(OS_THREAD_FINISHED);
    return nullptr;
}

// Asks a running body to stop; a finished one keeps its state.
void request_stop(OsThreadRecord* record) {
    int32_t running = OS_THREAD_RUNNING;
    record->state.compare_exchange_strong(running, OS_THREAD_STOP_REQUESTED);
}

// Blocks until the body returns, so a body that does not poll its state holds up the caller. When
// pthread_join fails the record is kept.
bool join(OsThreadRecord* record) {
    request_stop(record);
    if (record->joined) return true;
    if (pthread_join(record->thread, nullptr) != 0) return false;
    record->joined = true;
    return true;
}

}  // namespace

void os_thread_lock_init() {
    // The null test is unguarded, so the first call must come while no other thread can make it
    // too; later calls change nothing.
    if (g_start_lock == nullptr) os_mutex_create(&g_start_lock);
}

void os_thread_set_start_hook(OsThreadStartHook hook) {
    g_start_hook.store(hook);
}

void os_thread_started() {
    if (OsThreadStartHook hook = g_start_hook.load()) hook();
}

int os_level_priority(int32_t level) {
    if (level < 0 || level > 6) return kDefaultPriority;
    return kLevelPriority[level];
}

bool os_thread_create(OsThread* handle_out, OsThreadEntry entry, void* argument, int32_t level) {
    if (handle_out == nullptr || entry == nullptr) return false;
    os_thread_lock_init();
    auto* record = new (std::nothrow) OsThreadRecord{};
    if (record == nullptr) return false;
    record->tag = OS_THREAD_TAG;
    record->state.store(OS_THREAD_CREATED);
    record->entry = entry;
    record->argument = argument;
    record->level = level;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Without this the policy and priority set below would be ignored and the creator's inherited.
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_RR);
    sched_param param{};
    param.sched_priority = kDefaultPriority;
    pthread_attr_setschedparam(&attr, &param);

    os_mutex_lock(&g_start_lock);
    // Set before the handle is published, so that it cannot overwrite a stop request made through
    // it.
    record->state.store(OS_THREAD_RUNNING);
    int rc = pthread_create(&record->thread, &attr, start_routine, record);
    if (rc == EPERM) rc = pthread_create(&record->thread, nullptr, start_routine, record);
    if (rc == 0) {
        *handle_out = record;
    } else {
        delete record;
    }
    os_mutex_unlock(&g_start_lock);
    pthread_attr_destroy(&attr);
    return rc == 0;
}

bool os_thread_is_running(OsThread* handle) {
    return valid(handle) && (*handle)->state.load() == OS_THREAD_RUNNING;
}

int32_t os_thread_state(OsThread* handle) {
    return valid(handle) ? (*handle)->state.load() : OS_THREAD_INVALID;
}

bool os_thread_request_stop(OsThread* handle) {
    if (!valid(handle)) return false;
    request_stop(*handle);
    return true;
}

bool os_thread_stop_and_join(OsThread* handle) {
    if (!valid(handle)) return false;
    return join(*handle);
}

bool os_thread_join_and_free(OsThread* handle) {
    if (!valid(handle)) return false;
    if (!join(*handle)) return false;
    (*handle)->tag = 0;
    delete *handle;
    *handle = nullptr;
    return true;
}

bool os_thread_set_level(OsThread* handle, int32_t level) {
    if (!valid(handle)) return false;
    sched_param param{};
    param.sched_priority = os_level_priority(level);
    return pthread_setschedparam((*handle)->thread, SCHED_RR, &param) == 0;
}

bool os_sleep_ms(uint32_t ms) {
    // The remainder keeps the nanoseconds below 10^9: 1500 ms becomes 1 s and 500000000 ns.
    timespec want{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec rest{};
    while (nanosleep(&want, &rest) != 0 && errno == EINTR)
        want = rest;
    return true;
}
