#include "storage/settings_store.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "os/root.h"
#include "storage/fs.h"
#include "storage/settings_store_ops.h"

namespace {

// open takes its mode through a variable argument list, which the table cannot point at.
int open_file(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

}  // namespace

const SettingsStoreOps SETTINGS_STORE_SYSTEM_OPS = {
    open_file, ::read, ::write, ::fsync, ::close, ::rename,
};

namespace {

using Clock = std::chrono::steady_clock;

// Which file a name stood for when the store last had it in hand, and as it was then: an inode
// number is used again soon after its file goes, and any change to a file moves its ctime.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec changed{};
};

FileId id_of(const struct stat& st) {
    return FileId{st.st_dev, st.st_ino, st.st_size, st.st_ctim};
}

bool same_file(const FileId& a, const FileId& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

struct Store {
    // Guards image, snapshot, the flags and the stats; held only for memory copies.
    std::mutex lock;
    // Wakes the writer for a change or the close, and the close when the writer has ended.
    std::condition_variable wake;
    uint8_t image[SETTINGS_STORE_SIZE];
    uint8_t snapshot[SETTINGS_STORE_SIZE];
    bool dirty = false;
    uint32_t holds = 0;  // settings_store_hold: no generation starts while any is held
    void (*write_observer)(bool held) = nullptr;  // a test's, told of every write
    // Set by close: the writer makes its last generation, and changes are refused from then on,
    // so that a peer that keeps changing settings cannot keep the writer from ending.
    bool closing = false;
    bool finished = true;  // the writer has ended
    // The primary's content was found damaged: it must not become the backup.
    bool primary_damaged = false;

    // Set by open before the writer starts, then used by the writer thread alone.
    char primary[FS_PATH_MAX] = {};
    char backup[FS_PATH_MAX] = {};
    // The new generation is written here and renamed over the primary, so that whatever
    // stands in the primary's name (a link, a FIFO, a file the display may not write) is
    // replaced rather than written through or waited on.
    char temporary[FS_PATH_MAX] = {};
    // Where a directory in the primary's name is moved aside to.
    char displaced[FS_PATH_MAX] = {};
    char directory[FS_PATH_MAX] = {};
    // The primary file is known to hold a complete generation: the file loaded or last written,
    // still under its name. Only then may it become the backup: renaming a file cut short by a
    // power loss, or something put in its place since, over the backup would leave no complete
    // generation if the next write were cut short too.
    bool primary_whole = false;
    FileId primary_id;
    Clock::time_point next_start{};

    // Changed only while no writer runs.
    const SettingsStoreOps* ops = &SETTINGS_STORE_SYSTEM_OPS;
    uint32_t interval_ms = SETTINGS_STORE_INTERVAL_MS;

    pthread_t writer{};
    bool joinable = false;  // main thread only

    // What the writer achieved, for the diagnostics; under the mutex.
    SettingsStoreStats stats{};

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
        const ssize_t n = g_store.ops->read(fd, into + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return done;
}

// 0 when all was written, else the errno that stopped it.
int write_fully(int fd, const uint8_t* from, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = g_store.ops->write(fd, from + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            return ENOSPC;  // a write that takes nothing would never end
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Anyone with a shell may put anything in the config folder: a settings file is opened without
// following a symbolic link and without blocking (a FIFO would wait for a writer, with the
// watchdog armed), and only a regular file is read. Anything else is no settings file. -1 when
// the name holds none.
int open_settings_file(const char* path, FileId* id) {
    struct stat st {};
    // Examined before it is opened, so that not even a device node is opened.
    if (path[0] == '\0' || lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const int fd = g_store.ops->open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        g_store.ops->close(fd);
        return -1;
    }
    *id = id_of(st);
    return fd;
}

// True when the file holds exactly one image, which is then in into (otherwise into may hold
// part of the file).
bool load_file(const char* path, uint8_t* into, FileId* id) {
    const int fd = open_settings_file(path, id);
    if (fd < 0) return false;
    uint8_t extra = 0;
    const bool whole = read_fully(fd, into, SETTINGS_STORE_SIZE) == SETTINGS_STORE_SIZE &&
                       read_fully(fd, &extra, 1) == 0;
    g_store.ops->close(fd);
    return whole;
}

// The primary's name still holds the complete generation the store last had in hand,
// untouched since.
bool primary_is_whole() {
    const Store& s = g_store;
    struct stat st {};
    return s.primary_whole && lstat(s.primary, &st) == 0 && S_ISREG(st.st_mode) &&
           same_file(id_of(st), s.primary_id);
}

// A rename or a new file is only a change of the directory: until the directory itself reaches
// the flash, a power loss may undo it.
void sync_directory() {
    const int fd = open(g_store.directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The snapshot in a new file under the temporary name. 0 or the errno that stopped it.
int write_temporary() {
    Store& s = g_store;
    // What a power cut left under this name goes first (unlink takes a file, link or FIFO; a
    // directory stays and fails the exclusive create below).
    unlink(s.temporary);
    const int fd =
        s.ops->open(s.temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
    if (fd < 0) return errno;
    int error = write_fully(fd, s.snapshot, SETTINGS_STORE_SIZE);
    if (error == 0 && s.ops->fsync(fd) != 0) error = errno;
    if (s.ops->close(fd) != 0 && error == 0) error = errno;
    return error;
}

// The temporary file becomes the primary. A directory in the primary's name cannot be renamed
// over: an empty one is removed, one with content is moved aside whole under the displaced
// name (unless that name is taken), so that nothing anyone put there is lost and the settings
// are stored all the same.
int move_into_place() {
    Store& s = g_store;
    if (s.ops->rename(s.temporary, s.primary) == 0) return 0;
    if (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST) return errno;
    if (rmdir(s.primary) != 0) {
        if (renameat2(AT_FDCWD, s.primary, AT_FDCWD, s.displaced, RENAME_NOREPLACE) != 0)
            return errno;
        std::printf("Settings: %s was a directory; moved aside to %s\n", s.primary, s.displaced);
    }
    return s.ops->rename(s.temporary, s.primary) == 0 ? 0 : errno;
}

// One generation: the complete primary becomes the backup, then the snapshot, written in full
// under the temporary name, becomes the new primary. 0 when the primary holds the snapshot,
// else the errno that stopped it; the writer tries again, with the newest image.
int write_generation() {
    Store& s = g_store;
    if (s.primary[0] == '\0') return ENAMETOOLONG;
    if (primary_is_whole()) {
        if (s.ops->rename(s.primary, s.backup) == 0) {
            sync_directory();
        } else if (errno != ENOENT) {
            // The primary is the only copy of the newest generation: replacing it now (a
            // folder turned read-only, say, that comes back) would leave only the older backup
            // if this write were cut short.
            return errno;
        }
    }
    s.primary_whole = false;
    int error = write_temporary();
    if (error == 0) error = move_into_place();
    if (error != 0) {
        unlink(s.temporary);
        return error;
    }
    sync_directory();
    // As the rename left it (a rename moves the file's ctime).
    struct stat st {};
    s.primary_whole = lstat(s.primary, &st) == 0;
    s.primary_id = id_of(st);
    return 0;
}

// The first failure of a run of them, and the first success after one, are said once: the
// display goes on with its settings in memory, and an engineer sees why they do not last.
void note_result(int error) {
    Store& s = g_store;
    bool say = false;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        SettingsStoreStats& st = s.stats;
        say = (error != 0) != st.failing;
        st.failing = error != 0;
        if (error == 0) {
            ++st.written;
        } else {
            ++st.failed;
            st.last_error = error;
        }
    }
    if (!say) return;
    if (error != 0) {
        std::printf("Settings: cannot store them (%s); they are kept in memory\n",
                    std::strerror(error));
    } else {
        std::printf("Settings: stored again\n");
    }
}

// Changes come as fast as a peer sends them; the flash takes one generation a second at most.
// A change waits for the interval since the last generation began, then the newest image is
// written, so the last change is never more than about a second from the flash. The close
// ends the wait: its generation is the last (tried once, even when it fails), and nothing is
// accepted after it.
void* settings_store_writer(void*) {
    Store& s = g_store;
    for (;;) {
        bool last = false;
        {
            std::unique_lock<std::mutex> hold(s.lock);
            s.wake.wait(hold, [&] { return (s.dirty && s.holds == 0) || s.closing; });
            s.wake.wait_until(hold, s.next_start, [&] { return s.closing; });
            s.wake.wait(hold, [&] { return s.holds == 0 || s.closing; });
            if (!s.dirty) break;
            last = s.closing;
            s.dirty = false;
            std::memcpy(s.snapshot, s.image, SETTINGS_STORE_SIZE);
            if (s.primary_damaged) s.primary_whole = false;
            s.primary_damaged = false;
        }
        const Clock::time_point started = Clock::now();
        const int error = write_generation();
        note_result(error);
        {
            std::lock_guard<std::mutex> hold(s.lock);
            // A generation that did not reach the file is tried again, with the newest image,
            // once the interval is over (and no sooner than a second, whatever the interval):
            // the settings must not wait for another change to be stored.
            const uint32_t pause_ms =
                error == 0 ? s.interval_ms : std::max(s.interval_ms, SETTINGS_STORE_INTERVAL_MS);
            s.next_start = started + std::chrono::milliseconds(pause_ms);
            if (error != 0) s.dirty = true;
        }
        if (last) break;
    }
    std::lock_guard<std::mutex> hold(s.lock);
    s.finished = true;
    s.wake.notify_all();
    return nullptr;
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
    build_path("%s/%s-eeprom.dat.new", s.temporary);
    build_path("%s/%s-eeprom.dat.displaced", s.displaced);
    std::memcpy(s.directory, s.primary, sizeof s.directory);
    if (char* slash = std::strrchr(s.directory, '/')) *slash = '\0';

    // The snapshot is idle until the writer runs; loading through it keeps a partial read out
    // of the image.
    FileId backup_id;
    s.primary_whole = load_file(s.primary, s.snapshot, &s.primary_id);
    const bool from_backup = !s.primary_whole && load_file(s.backup, s.snapshot, &backup_id);
    const bool loaded = s.primary_whole || from_backup;
    std::lock_guard<std::mutex> hold(s.lock);
    s.stats = SettingsStoreStats{};
    s.stats.loaded = s.primary_whole ? SettingsStoreLoaded::primary
                     : from_backup   ? SettingsStoreLoaded::backup
                                     : SettingsStoreLoaded::none;
    if (loaded) {
        std::memcpy(s.image, s.snapshot, SETTINGS_STORE_SIZE);
    } else {
        std::memset(s.image, 0xFF, SETTINGS_STORE_SIZE);
    }
    s.dirty = false;
    s.holds = 0;
    s.closing = false;
    s.primary_damaged = false;
    s.next_start = Clock::time_point{};
    s.finished = false;
    if (pthread_create(&s.writer, nullptr, settings_store_writer, nullptr) == 0) {
        s.joinable = true;
    } else {
        s.finished = true;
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
    bool held;
    void (*observer)(bool);
    {
        std::lock_guard<std::mutex> hold(g_store.lock);
        if (g_store.closing) return false;
        if (length != 0) std::memcpy(g_store.image + offset, source, length);
        g_store.dirty = true;
        held = g_store.holds > 0;
        observer = g_store.write_observer;
        g_store.wake.notify_all();
    }
    if (observer != nullptr) observer(held);
    return true;
}

void settings_store_hold(bool hold) {
    std::lock_guard<std::mutex> guard(g_store.lock);
    if (hold) {
        ++g_store.holds;
    } else if (g_store.holds > 0 && --g_store.holds == 0) {
        g_store.wake.notify_all();
    }
}

bool settings_store_take_backup(bool (*usable)(const uint8_t* image)) {
    Store& s = g_store;
    FileId id;
    if (usable == nullptr || !load_file(s.backup, s.backup_image, &id) || !usable(s.backup_image))
        return false;
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.closing) return false;
    std::memcpy(s.image, s.backup_image, SETTINGS_STORE_SIZE);
    s.primary_damaged = true;
    s.stats.loaded = SettingsStoreLoaded::backup;
    s.dirty = true;
    s.wake.notify_all();
    return true;
}

SettingsStoreStats settings_store_stats() {
    std::lock_guard<std::mutex> hold(g_store.lock);
    return g_store.stats;
}

void settings_store_close(void (*while_waiting)()) {
    Store& s = g_store;
    if (!s.joinable) return;
    {
        std::unique_lock<std::mutex> hold(s.lock);
        s.closing = true;
        s.wake.notify_all();
        while (!s.finished) {
            if (s.wake.wait_for(hold, std::chrono::milliseconds(100)) == std::cv_status::timeout &&
                while_waiting != nullptr) {
                hold.unlock();
                while_waiting();
                hold.lock();
            }
        }
    }
    pthread_join(s.writer, nullptr);
    s.joinable = false;
}

void settings_store_set_ops(const SettingsStoreOps* ops) {
    if (g_store.joinable) return;
    g_store.ops = ops != nullptr ? ops : &SETTINGS_STORE_SYSTEM_OPS;
}

void settings_store_set_write_observer(void (*observer)(bool held)) {
    std::lock_guard<std::mutex> hold(g_store.lock);
    g_store.write_observer = observer;
}

void settings_store_set_interval_ms(uint32_t ms) {
    if (g_store.joinable) return;
    g_store.interval_ms = ms;
}
