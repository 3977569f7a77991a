#include "core/command_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "os/root.h"
#include "storage/fs.h"

namespace {

constexpr char kKeyword[] = "CANVIEWER_LOGROTATE";
constexpr size_t kCommandMax = 1023;

// Written by the signal thread, read and cleared by the main thread: the code is stored before
// the flag is raised, and the flag is taken before the code is read.
std::atomic<int32_t> g_command_suppressed{0};
std::atomic<bool> g_command_pending{false};

// Anyone may put anything into the event directory, and the main loop must never wait on it:
// names are opened without following a symbolic link and without blocking (a FIFO would wait
// for a writer), and only a regular file is read or written. -1 when the name does not open;
// -2 when it opened but is no regular file.
int open_event_file(const char* name, int flags) {
    char logical[FS_PATH_MAX];
    char path[FS_PATH_MAX];
    fs_build_path(FS_DIR_EVENT, name, logical, sizeof logical);
    if (!root_path(logical, path, sizeof path)) return -1;
    const int fd = open(path, flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -2;
    }
    return fd;
}

size_t read_up_to(int fd, char* into, size_t count) {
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

}  // namespace

void on_event_signal(int32_t code) {
    g_command_suppressed.store(code, std::memory_order_relaxed);
    g_command_pending.store(true, std::memory_order_release);
}

void poll_command_file() {
    if (!g_command_pending.exchange(false, std::memory_order_acquire)) return;
    if (g_command_suppressed.load(std::memory_order_relaxed) != 0) return;
    process_command_file();
}

void process_command_file() {
    fs_remove(FS_DIR_EVENT, "reply");
    char command[kCommandMax + 1] = {};
    const int in = open_event_file("command", O_RDONLY);
    if (in != -1) {
        // Something that is not a file reads as an empty command.
        if (in >= 0) {
            command[read_up_to(in, command, kCommandMax)] = '\0';
            close(in);
        }
        const bool known = std::strncmp(command, kKeyword, sizeof kKeyword - 1) == 0;
        const int out = open_event_file("reply", O_WRONLY | O_CREAT | O_TRUNC);
        if (out >= 0) {
            const ssize_t written = write(out, known ? "OK" : "KO", 2);
            (void)written;  // no reply is as good as a short one: nothing to report to
            close(out);
        }
    }
    fs_remove(FS_DIR_EVENT, "command");
}
