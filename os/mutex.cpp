/*
 * Wraps a recursive pthread mutex in a heap record reached through the caller's handle variable.
 * Each operation first checks the handle and the record's tag, and reports a refused handle and a
 * failed pthread call alike as false.
 */
#include "os/mutex.h"

#include <pthread.h>

#include <new>

struct OsMutexRecord {
    uint32_t tag;
    pthread_mutex_t mutex;
};

namespace {
bool valid(OsMutex* handle) {
    return handle != nullptr && *handle != nullptr && (*handle)->tag == OS_MUTEX_TAG;
}
}  // namespace

bool os_mutex_create(OsMutex* handle_out) {
    if (handle_out == nullptr) return false;
    auto* record = new (std::nothrow) OsMutexRecord{};
    if (record == nullptr) return false;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const int rc = pthread_mutex_init(&record->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        delete record;
        return false;
    }
    // Tagged only once the mutex is initialised, so a record that passes valid() has a usable
    // mutex.
    record->tag = OS_MUTEX_TAG;
    *handle_out = record;
    return true;
}

bool os_mutex_lock(OsMutex* handle) {
    return valid(handle) && pthread_mutex_lock(&(*handle)->mutex) == 0;
}

bool os_mutex_try_lock(OsMutex* handle) {
    return valid(handle) && pthread_mutex_trylock(&(*handle)->mutex) == 0;
}

bool os_mutex_unlock(OsMutex* handle) {
    return valid(handle) && pthread_mutex_unlock(&(*handle)->mutex) == 0;
}

// No thread may hold or be waiting for the mutex, as its record is freed here.
bool os_mutex_destroy(OsMutex* handle) {
    if (!valid(handle)) return false;
    pthread_mutex_destroy(&(*handle)->mutex);
    (*handle)->tag = 0;
    delete *handle;
    *handle = nullptr;
    return true;
}
