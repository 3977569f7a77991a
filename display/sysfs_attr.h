// The one way the program reads and writes sysfs attributes (libsysfs). Paths are the system's
// own ("/sys/class/..."); they are resolved below the device root here, so callers never do.
// Failures print one line and callers carry on. The path operations are stateless: any thread
// may call them, but two writers of the same attribute must not overlap.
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

// An attribute read again and again, such as a key's GPIO value every frame: its path is
// resolved and libsysfs opens it once, and each read has libsysfs read the file again. One
// thread at a time; for attributes that are only read.
constexpr size_t SYSFS_PATH_SIZE = 320;
struct sysfs_attribute;
struct SysfsHeldAttr {
    char path[SYSFS_PATH_SIZE];  // as the caller named it: the messages name it so
    sysfs_attribute* attr;       // null while not open
};
// Names the attribute to hold; it is opened at its first read.
void sysfs_hold_attr(SysfsHeldAttr* held, const char* path);
// The attribute's text as read now, valid until the next read or the release; null after a
// failure, with the message sysfs_read_attr prints. An attribute that was open and fails to
// read is opened again and read once more (its file may have been replaced); one that still
// cannot be read is closed and opened again at the next read.
const char* sysfs_read_held_attr(SysfsHeldAttr* held);
// Closes the attribute; the next read opens it again.
void sysfs_release_attr(SysfsHeldAttr* held);
