// The file operations of the settings store, and the pace of its writer. The program uses the
// system's calls and one generation a second at most; a test replaces an operation to make it
// fail, or wait, at the moment it chooses, and shortens the pace to write many generations.
#pragma once

#include <sys/types.h>

#include <cstdint>

// Each behaves as the system call of its name: -1 (or a short count) with errno set on failure.
struct SettingsStoreOps {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* into, size_t count);
    ssize_t (*write)(int fd, const void* from, size_t count);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
};

extern const SettingsStoreOps SETTINGS_STORE_SYSTEM_OPS;

// Only while the store is closed. Null restores the system's calls.
void settings_store_set_ops(const SettingsStoreOps* ops);

// The shortest time from the start of one generation to the start of the next, however often
// the image changes (the close's final generation does not wait for it).
constexpr uint32_t SETTINGS_STORE_INTERVAL_MS = 1000;
// Only while the store is closed.
void settings_store_set_interval_ms(uint32_t ms);

// Tests: called after each settings_store_write has reached the image, with whether the writer
// was held (settings_store_hold) at that moment, on the writing thread; null removes it. It
// shows which writes a generation could have cut apart.
void settings_store_set_write_observer(void (*observer)(bool held));
