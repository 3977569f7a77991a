#include "display/sysfs_attr.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <sysfs/libsysfs.h>

#include <cstdio>
#include <cstring>

#include "os/root.h"

namespace {

constexpr size_t PATH_SIZE = SYSFS_PATH_SIZE;
// statfs f_type of the sysfs file system (linux/magic.h).
constexpr long SYSFS_FS_MAGIC = 0x62656572;

// The kernel replaces a sysfs attribute's value on every write; a plain file standing in for
// one (below a device root) keeps the tail of a longer old value, which libsysfs does not clear.
// Emptying the file first means a concurrent reader sees either nothing or the new value,
// never a wrong number. False when the file could not be emptied (the write still goes ahead).
bool clear_if_plain_file(const char* resolved) {
    struct stat st {};
    if (stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return true;
    struct statfs fs {};
    if (statfs(resolved, &fs) == 0 && static_cast<long>(fs.f_type) == SYSFS_FS_MAGIC) return true;
    return truncate(resolved, 0) == 0;
}

// libsysfs refuses relative paths, and a device root may be given relative to the working
// directory.
bool resolve(const char* path, char (&out)[PATH_SIZE]) {
    char moved[PATH_SIZE];
    if (path == nullptr || !root_path(path, moved, sizeof moved)) return false;
    char cwd[PATH_SIZE] = "";
    if (moved[0] != '/' && getcwd(cwd, sizeof cwd) == nullptr) return false;
    const int n = std::snprintf(out, sizeof out, "%s%s%s", cwd, cwd[0] != '\0' ? "/" : "", moved);
    return n > 0 && static_cast<size_t>(n) < sizeof out;
}

sysfs_attribute* open_attr(const char* path) {
    char resolved[PATH_SIZE];
    sysfs_attribute* attr = resolve(path, resolved) ? sysfs_open_attribute(resolved) : nullptr;
    if (attr == nullptr) std::printf("Error opening attribute %s!\n", path != nullptr ? path : "");
    return attr;
}

}  // namespace

bool sysfs_write_attr(const char* path, const char* value) {
    sysfs_attribute* attr = open_attr(path);
    if (attr == nullptr) return false;
    clear_if_plain_file(attr->path);
    const bool ok = value != nullptr && sysfs_write_attribute(attr, value, std::strlen(value)) == 0;
    if (!ok)
        std::printf("Error writing attribute %s with value %s!\n", path,
                    value != nullptr ? value : "");
    sysfs_close_attribute(attr);
    return ok;
}

bool sysfs_read_attr(const char* path, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return false;
    buffer[0] = '\0';
    sysfs_attribute* attr = open_attr(path);
    if (attr == nullptr) return false;
    const bool ok = sysfs_read_attribute(attr) == 0 && attr->value != nullptr;
    if (ok) {
        // The value may be as long as a page; it is cut to the caller's buffer, never left
        // without its terminator.
        std::strncpy(buffer, attr->value, size - 1);
        buffer[size - 1] = '\0';
    } else {
        std::printf("Error reading attribute %s!\n", path);
    }
    sysfs_close_attribute(attr);
    return ok;
}

void sysfs_hold_attr(SysfsHeldAttr* held, const char* path) {
    sysfs_release_attr(held);
    std::snprintf(held->path, sizeof held->path, "%s", path != nullptr ? path : "");
}

const char* sysfs_read_held_attr(SysfsHeldAttr* held) {
    const bool was_open = held->attr != nullptr;
    if (!was_open) held->attr = open_attr(held->path);
    if (held->attr == nullptr) return nullptr;
    if (sysfs_read_attribute(held->attr) == 0 && held->attr->value != nullptr)
        return held->attr->value;
    sysfs_release_attr(held);
    if (was_open) return sysfs_read_held_attr(held);
    std::printf("Error reading attribute %s!\n", held->path);
    return nullptr;
}

void sysfs_release_attr(SysfsHeldAttr* held) {
    if (held->attr != nullptr) sysfs_close_attribute(held->attr);
    held->attr = nullptr;
}

bool sysfs_path_exists(const char* path) {
    char resolved[PATH_SIZE];
    struct stat st {};
    return resolve(path, resolved) && stat(resolved, &st) == 0;
}

bool sysfs_dir_exists(const char* path) {
    char resolved[PATH_SIZE];
    struct stat st {};
    return resolve(path, resolved) && stat(resolved, &st) == 0 && S_ISDIR(st.st_mode);
}
