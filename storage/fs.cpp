/*
 * Gives file access by directory number and name instead of by full path. A call that takes such a
 * pair first joins them into a logical path, then moves that below the device root, and only the
 * result reaches the system. The stream calls work on the FILE that fs_open returned and accept a
 * null one. Apart from this, one event hook is kept in an atomic, set by one function and called
 * by another.
 */
#include "storage/fs.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "os/root.h"

namespace {

// Indexed by the FS_DIR_ numbers, so the order must follow them. A null base means that the name
// is used as the path by itself.
constexpr const char* kBase[FS_DIR_COUNT] = {
    nullptr,             // FS_DIR_NONE
    "/",                 // FS_DIR_ROOT
    "/app",              // FS_DIR_APP
    "/app/bin",          // FS_DIR_APP_BIN
    "/app/data",         // FS_DIR_APP_DATA
    "/app/data/config",  // FS_DIR_CONFIG
    "/app/data/log",     // FS_DIR_LOG
    "/app/event",        // FS_DIR_EVENT
    "/media",            // FS_DIR_MEDIA
    "/tmp",              // FS_DIR_TMP
};

// Written once at start-up, read by the signal thread.
std::atomic<FsEventHook> g_hook{nullptr};

// The path the system calls get: the logical path moved below the device root. A path that
// does not fit is refused rather than cut, so that a shortened name is never opened.
bool resolve_logical(const char* logical, char (&out)[FS_PATH_MAX]) {
    if (root_path(logical, out, sizeof out)) return true;
    // Set by hand, since no system call has run that would leave a reason.
    errno = ENAMETOOLONG;
    return false;
}

bool resolve(uint32_t dir, const char* name, char (&out)[FS_PATH_MAX]) {
    char logical[FS_PATH_MAX];
    fs_build_path(dir, name, logical, sizeof logical);
    return resolve_logical(logical, out);
}

bool exists(const char* logical) {
    char path[FS_PATH_MAX];
    return resolve_logical(logical, path) && access(path, F_OK) == 0;
}

void make_one(const char* logical) {
    char path[FS_PATH_MAX];
    if (resolve_logical(logical, path)) mkdir(path, 0777);
}

}  // namespace

bool fs_build_path(uint32_t dir, const char* name, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return true;
    if (name == nullptr) name = "";
    // A number outside the table is treated like FS_DIR_NONE.
    const char* base = dir < FS_DIR_COUNT ? kBase[dir] : nullptr;
    if (base == nullptr) {
        std::snprintf(buffer, size, "%s", name);
    } else {
        std::snprintf(buffer, size, "%s/%s", base, name);
    }
    size_t length = 0;
    for (; buffer[length] != '\0'; ++length) {
        // Backslashes become slashes, so the name "a\b" in FS_DIR_TMP gives "/tmp/a/b".
        if (buffer[length] == '\\') buffer[length] = '/';
    }
    // An empty name leaves the joining slash behind: "/tmp/" becomes "/tmp". Stopping at length 1
    // keeps the root itself as "/".
    while (length > 1 && buffer[length - 1] == '/')
        buffer[--length] = '\0';
    return true;
}

uint64_t fs_free_space(uint32_t dir, const char* name) {
    char path[FS_PATH_MAX];
    struct statvfs info {};
    // A path that cannot be examined gives 0, the same answer as a full disk.
    if (!resolve(dir, name, path) || statvfs(path, &info) != 0) return 0;
    // f_bfree counts fragments of f_frsize bytes; f_bsize is only the preferred I/O size.
    const uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    return unit * static_cast<uint64_t>(info.f_bfree);
}

bool fs_is_dir(uint32_t dir, const char* name) {
    char path[FS_PATH_MAX];
    struct stat st {};
    return resolve(dir, name, path) && stat(path, &st) == 0 && (st.st_mode & S_IFDIR) != 0;
}

bool fs_is_file(uint32_t dir, const char* name) {
    char path[FS_PATH_MAX];
    struct stat st {};
    return resolve(dir, name, path) && stat(path, &st) == 0 && (st.st_mode & S_IFDIR) == 0;
}

int64_t fs_file_size(uint32_t dir, const char* name) {
    char path[FS_PATH_MAX];
    struct stat st {};
    // -1 keeps a missing file apart from an empty one, whose size is 0.
    if (!resolve(dir, name, path) || stat(path, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool fs_mkdir(uint32_t dir, const char* name) {
    char path[FS_PATH_MAX];
    // Makes one level only: the parent must exist, and a directory that is already there gives
    // false.
    return resolve(dir, name, path) && mkdir(path, 0777) == 0;
}

bool fs_mkdir_all(uint32_t dir, const char* name) {
    char walk[FS_PATH_MAX];
    fs_build_path(dir, name, walk, sizeof walk);
    size_t length = 0;
    while (walk[length] != '\0')
        ++length;
    if (length > 0 && walk[length - 1] == '/') walk[--length] = '\0';
    // Each prefix ending before a "/" in turn; the empty prefix of an absolute path fails
    // harmlessly.
    for (size_t i = 0; i < length; ++i) {
        if (walk[i] != '/') continue;
        // The path is cut in place and mended after each step: "/app/data/log" is tried as "/app",
        // then "/app/data", and the full path follows after the loop.
        walk[i] = '\0';
        if (!exists(walk)) make_one(walk);
        walk[i] = '/';
    }
    if (!exists(walk)) make_one(walk);
    return true;
}

bool fs_rmdir(uint32_t dir, const char* name) {
    char path[FS_PATH_MAX];
    return resolve(dir, name, path) && rmdir(path) == 0;
}

bool fs_rename(uint32_t from_dir, const char* from_name, uint32_t to_dir, const char* to_name) {
    char from[FS_PATH_MAX];
    char to[FS_PATH_MAX];
    // Both ends are resolved before anything is touched. An existing target file is replaced, and
    // a move to another file system fails.
    return resolve(from_dir, from_name, from) && resolve(to_dir, to_name, to) &&
           std::rename(from, to) == 0;
}

bool fs_remove(uint32_t dir, const char* name) {
    char path[FS_PATH_MAX];
    // std::remove deletes a file or an empty directory.
    return resolve(dir, name, path) && std::remove(path) == 0;
}

FILE* fs_open(uint32_t dir, const char* name, const char* mode) {
    char path[FS_PATH_MAX];
    if (mode == nullptr || !resolve(dir, name, path)) return nullptr;
    return std::fopen(path, mode);
}

void fs_close(FILE* stream) {
    if (stream != nullptr) std::fclose(stream);
}

size_t fs_read(FILE* stream, void* buffer, size_t count) {
    if (stream == nullptr || buffer == nullptr) return 0;
    // Items of one byte make the result a byte count; a short one means the end or an error, and
    // fs_eof tells which.
    return std::fread(buffer, 1, count, stream);
}

size_t fs_write(FILE* stream, const void* buffer, size_t count) {
    if (stream == nullptr || buffer == nullptr) return 0;
    return std::fwrite(buffer, 1, count, stream);
}

bool fs_seek(FILE* stream, int32_t offset, int32_t origin) {
    if (stream == nullptr) return false;
    // An origin that is neither FS_SEEK_CUR nor FS_SEEK_END counts from the start.
    int whence = SEEK_SET;
    if (origin == FS_SEEK_CUR) whence = SEEK_CUR;
    if (origin == FS_SEEK_END) whence = SEEK_END;
    return std::fseek(stream, static_cast<long>(offset), whence) == 0;
}

bool fs_eof(FILE* stream) {
    // True only once a read has run into the end, not when the position merely stands there.
    return stream != nullptr && std::feof(stream) != 0;
}

bool fs_flush(FILE* stream) {
    return stream != nullptr && std::fflush(stream) == 0;
}

bool fs_sync(FILE* stream) {
    if (stream == nullptr) return true;
    // The order matters: fflush moves the stream's buffer to the kernel, and fdatasync then sends
    // it to the device. The other way round, the buffered bytes would miss the sync.
    std::fflush(stream);
    fdatasync(fileno(stream));
    return true;
}

void fs_set_event_hook(FsEventHook hook) {
    g_hook.store(hook);
}

void fs_notify_event(int32_t code) {
    // Only codes 0 and 1 reach the hook; others are dropped.
    if (code != 0 && code != 1) return;
    // Loaded once, so that the pointer tested is the pointer called even if the hook is changed in
    // between.
    FsEventHook hook = g_hook.load();
    if (hook != nullptr) hook(code);
}
