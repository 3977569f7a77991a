// The one way the program reads and writes sysfs attributes (libsysfs). Failures print one line.
#pragma once

#include <cstddef>

bool sysfs_write_attr(const char* path, const char* value);
// buffer holds the attribute's text (at most size bytes), or "" after any failure.
bool sysfs_read_attr(const char* path, char* buffer, size_t size);
bool sysfs_path_exists(const char* path);
