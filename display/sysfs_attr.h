// The one way the program reads and writes sysfs attributes (libsysfs). Paths are the system's
// own ("/sys/class/..."); they are resolved below the device root here, so callers never do.
// Failures print one line and callers carry on. Stateless: any thread may call these, but two
// writers of the same attribute must not overlap.
#pragma once

#include <cstddef>

// True when the whole text value was written.
bool sysfs_write_attr(const char* path, const char* value);
// buffer holds the attribute's text, at most size - 1 characters and always terminated, or ""
// after any failure.
bool sysfs_read_attr(const char* path, char* buffer, size_t size);
// True when stat succeeds on the path.
bool sysfs_path_exists(const char* path);
// True when the path is an existing directory.
bool sysfs_dir_exists(const char* path);
