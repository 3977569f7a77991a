// The file-system layer: files named by a well-known directory and a relative name, and thin
// wrappers over the system's file and directory calls that answer with a flag, a count or a
// stream. The settings store and the device nodes do not go through here.
//
// Every operation builds the logical path (below) and then works on root_path(logical), so that
// under a device root the files live below it. Nothing prints; errno stays as the failing call
// left it. Operations keep their paths on the stack and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Directory ids. The layer does not validate them: callers pass only these constants.
enum FsDirId : uint32_t {
    FS_DIR_NONE = 0,  // the name is the whole path
    FS_DIR_ROOT = 1,
    FS_DIR_APP = 2,
    FS_DIR_APP_BIN = 3,
    FS_DIR_APP_DATA = 4,
    FS_DIR_CONFIG = 5,
    FS_DIR_LOG = 6,
    FS_DIR_EVENT = 7,
    FS_DIR_MEDIA = 8,
    FS_DIR_TMP = 9,
};
constexpr uint32_t FS_DIR_COUNT = 10;

// Path buffers hold at most FS_PATH_MAX - 1 characters; longer paths are cut.
constexpr size_t FS_PATH_MAX = 4096;

// Seek origins; any other code seeks from the start.
constexpr int32_t FS_SEEK_SET = 0;
constexpr int32_t FS_SEEK_CUR = 1;
constexpr int32_t FS_SEEK_END = 2;

using FsEventHook = void (*)(int32_t code);

// The logical path: base "/" name ("%s/%s"; FS_DIR_NONE: the name alone), backslashes turned
// into slashes, trailing slashes removed except a lone "/". Repeated slashes stay. Cut to size.
// Always true.
bool fs_build_path(uint32_t dir, const char* name, char* buffer, size_t size);

// Free bytes of the file system holding the path, blocks reserved for the superuser included;
// 0 when the query fails.
uint64_t fs_free_space(uint32_t dir, const char* name);
// True when the path exists and is (is not) a directory.
bool fs_is_dir(uint32_t dir, const char* name);
bool fs_is_file(uint32_t dir, const char* name);
// Size in bytes; -1 when the path cannot be examined.
int64_t fs_file_size(uint32_t dir, const char* name);
// One directory, mode 0777 less the umask.
bool fs_mkdir(uint32_t dir, const char* name);
// The directory and every missing parent; failures of single steps are ignored. Always true.
bool fs_mkdir_all(uint32_t dir, const char* name);
bool fs_rmdir(uint32_t dir, const char* name);
bool fs_rename(uint32_t from_dir, const char* from_name, uint32_t to_dir, const char* to_name);
// A file, or an empty directory.
bool fs_remove(uint32_t dir, const char* name);

// A standard stream ("r", "w", "r+", "w+", ...); null on failure. The caller closes it.
FILE* fs_open(uint32_t dir, const char* name, const char* mode);
// The stream operations below treat a null stream as a failure (close: nothing).
void fs_close(FILE* stream);
size_t fs_read(FILE* stream, void* buffer, size_t count);
size_t fs_write(FILE* stream, const void* buffer, size_t count);
bool fs_seek(FILE* stream, int32_t offset, int32_t origin);
bool fs_eof(FILE* stream);
bool fs_flush(FILE* stream);
// Flushes the stream and forces its data to the device; may block on flash. Always true.
bool fs_sync(FILE* stream);

// One hook for maintenance events. Set during start-up before the signal thread runs;
// registering replaces the previous hook.
void fs_set_event_hook(FsEventHook hook);
// Called by the signal thread: 0 (SIGUSR1) and 1 (SIGUSR2) reach the hook; other codes, or no
// hook, do nothing.
void fs_notify_event(int32_t code);
