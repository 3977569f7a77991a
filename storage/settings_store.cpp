#include "storage/settings_store.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "os/root.h"
#include "storage/fs.h"

namespace {

struct Store {
    // Guards image, snapshot, running and dirty; held only for memory copies.
    std::mutex lock;
    std::condition_variable wake;
    uint8_t image[SETTINGS_STORE_SIZE];
    uint8_t snapshot[SETTINGS_STORE_SIZE];
    bool running = false;
    bool dirty = false;
    // The primary's content was found damaged: it must not become the backup.
    bool primary_damaged = false;

    // Set by open before the writer starts, then used by the writer thread alone.
    char primary[FS_PATH_MAX] = {};
    char backup[FS_PATH_MAX] = {};
    char directory[FS_PATH_MAX] = {};
    // The primary file is known to hold a complete generation. Only then may it become the
    // backup: renaming a file cut short by a power loss over the backup would leave no complete
    // generation if the next write were cut short too.
    bool primary_whole = false;

    pthread_t writer{};
    bool joinable = false;  // main thread only

    // Start-up only: the backup file's image, while it is examined.
    uint8_t backup_image[SETTINGS_STORE_SIZE];
};

Store g_store;

void build_path(const char* format, char (&out)[FS_PATH_MAX]) {
    char logical[FS_PATH_MAX];
    std::snprintf(logical, sizeof logical, format, "/app/data/config",
                  program_invocation_short_name);
    // A path that does not fit below the root stays empty: the files are then never touched.
    root_path(logical, out, sizeof out);
}

// Reads until count bytes, end of file or an error; the number of bytes read.
size_t read_fully(int fd, uint8_t* into, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = read(fd, into + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return done;
}

bool write_fully(int fd, const uint8_t* from, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = write(fd, from + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

// True when the file holds exactly one image, which is then in into (otherwise into may hold
// part of the file).
bool load_file(const char* path, uint8_t* into) {
    if (path[0] == '\0') return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t extra = 0;
    const bool whole = read_fully(fd, into, SETTINGS_STORE_SIZE) == SETTINGS_STORE_SIZE &&
                       read_fully(fd, &extra, 1) == 0;
    close(fd);
    return whole;
}

// A rename or a new file is only a change of the directory: until the directory itself reaches
// the flash, a power loss may undo it.
void sync_directory() {
    const int fd = open(g_store.directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// One generation: the complete primary becomes the backup, then the snapshot becomes the new
// primary. Failures are silent; the next change tries again.
void write_generation() {
    Store& s = g_store;
    if (s.primary[0] == '\0') return;
    if (s.primary_whole && std::rename(s.primary, s.backup) == 0) sync_directory();
    s.primary_whole = false;
    const int fd = open(s.primary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) return;
    bool ok = write_fully(fd, s.snapshot, SETTINGS_STORE_SIZE);
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok) sync_directory();
    s.primary_whole = ok;
}

void* settings_store_writer(void*) {
    Store& s = g_store;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(s.lock);
            s.wake.wait(hold, [] { return g_store.dirty || !g_store.running; });
            // A change made before close is written before the thread ends.
            if (!s.dirty) return nullptr;
            s.dirty = false;
            std::memcpy(s.snapshot, s.image, SETTINGS_STORE_SIZE);
            if (s.primary_damaged) s.primary_whole = false;
            s.primary_damaged = false;
        }
        write_generation();
    }
}

bool in_image(size_t offset, size_t length) {
    return offset <= SETTINGS_STORE_SIZE && length <= SETTINGS_STORE_SIZE - offset;
}

}  // namespace

void settings_store_open() {
    Store& s = g_store;
    if (s.joinable) return;
    build_path("%s/%s-eeprom.dat", s.primary);
    build_path("%s/%s-eeprom.dat.old", s.backup);
    std::memcpy(s.directory, s.primary, sizeof s.directory);
    if (char* slash = std::strrchr(s.directory, '/')) *slash = '\0';

    // The snapshot is idle until the writer runs; loading through it keeps a partial read out
    // of the image.
    s.primary_whole = load_file(s.primary, s.snapshot);
    const bool loaded = s.primary_whole || load_file(s.backup, s.snapshot);
    std::lock_guard<std::mutex> hold(s.lock);
    if (loaded) {
        std::memcpy(s.image, s.snapshot, SETTINGS_STORE_SIZE);
    } else {
        std::memset(s.image, 0xFF, SETTINGS_STORE_SIZE);
    }
    s.running = true;
    s.dirty = false;
    s.primary_damaged = false;
    if (pthread_create(&s.writer, nullptr, settings_store_writer, nullptr) == 0) {
        s.joinable = true;
    } else {
        s.running = false;
        std::printf("I/O Board: Failed creating thread!\n");
    }
}

bool settings_store_read(size_t offset, void* destination, size_t length) {
    if (!in_image(offset, length) || (destination == nullptr && length != 0)) return false;
    std::lock_guard<std::mutex> hold(g_store.lock);
    if (length != 0) std::memcpy(destination, g_store.image + offset, length);
    return true;
}

bool settings_store_write(size_t offset, const void* source, size_t length) {
    if (!in_image(offset, length) || (source == nullptr && length != 0)) return false;
    std::lock_guard<std::mutex> hold(g_store.lock);
    if (length != 0) std::memcpy(g_store.image + offset, source, length);
    g_store.dirty = true;
    g_store.wake.notify_one();
    return true;
}

bool settings_store_take_backup(bool (*usable)(const uint8_t* image)) {
    Store& s = g_store;
    if (usable == nullptr || !load_file(s.backup, s.backup_image) || !usable(s.backup_image))
        return false;
    std::lock_guard<std::mutex> hold(s.lock);
    std::memcpy(s.image, s.backup_image, SETTINGS_STORE_SIZE);
    s.primary_damaged = true;
    s.dirty = true;
    s.wake.notify_one();
    return true;
}

void settings_store_close() {
    Store& s = g_store;
    if (!s.joinable) return;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.running = false;
        s.wake.notify_one();
    }
    pthread_join(s.writer, nullptr);
    s.joinable = false;
}
