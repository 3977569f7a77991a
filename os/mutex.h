// Recursive mutexes: a thread may take one it already holds; every lock needs its unlock.
#pragma once

#include <cstdint>

constexpr uint32_t OS_MUTEX_TAG = 0x12903478;

struct OsMutexRecord;
using OsMutex = OsMutexRecord*;

bool os_mutex_create(OsMutex* handle_out);
bool os_mutex_lock(OsMutex* handle);
// Takes the mutex only when no other thread holds it; false at once otherwise.
bool os_mutex_try_lock(OsMutex* handle);
bool os_mutex_unlock(OsMutex* handle);
bool os_mutex_destroy(OsMutex* handle);

// Holds an OsMutex for a scope.
class OsMutexGuard {
  public:
    explicit OsMutexGuard(OsMutex* m) : m_(m) { os_mutex_lock(m_); }
    ~OsMutexGuard() { os_mutex_unlock(m_); }
    OsMutexGuard(const OsMutexGuard&) = delete;
    OsMutexGuard& operator=(const OsMutexGuard&) = delete;

  private:
    OsMutex* m_;
};
