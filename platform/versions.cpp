#include "platform/versions.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/clock.h"
#include "os/root.h"

extern char** environ;

namespace {

struct Versions {
    bool bootloader_read = false;
    uint32_t bootloader = 1;
    uint32_t kernel = 0;
    uint32_t rootfs = 0;
};

Versions g_versions;

// The tool answers within milliseconds; one that hangs must not hold up the start-up (nor,
// once the watchdog runs, the kicks).
constexpr uint32_t kToolTimeoutMs = 1000;
constexpr int kReapPollMs = 10;

uint32_t parse_decimal(const char* text) {
    return static_cast<uint32_t>(std::strtol(text, nullptr, 10));
}

// Reads at most size - 1 bytes of a file into out; false when it cannot be opened.
bool read_text(const char* abs, char* out, size_t size) {
    out[0] = '\0';
    char path[4096];
    if (!root_path(abs, path, sizeof path)) return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = read(fd, out, size - 1);
    close(fd);
    if (n < 0) return false;
    out[n] = '\0';
    return true;
}

bool kernel_release(char* out, size_t size) {
    // Under a device root the release comes from a file, so that a test can pose as an old image.
    if (root_active()) return read_text("/proc/sys/kernel/osrelease", out, size);
    utsname u{};
    if (uname(&u) != 0) return false;
    std::snprintf(out, size, "%s", u.release);
    return true;
}

// The kB figure of one "Name:   value kB" line of a meminfo text, as bytes.
bool meminfo_bytes(const char* text, const char* name, uint64_t* out) {
    const size_t length = std::strlen(name);
    for (const char* line = text; *line != '\0';) {
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            char* end = nullptr;
            errno = 0;
            const unsigned long long kb = std::strtoull(line + length + 1, &end, 10);
            if (end == line + length + 1 || errno != 0 || kb > UINT64_MAX / 1024) return false;
            *out = kb * 1024;
            return true;
        }
        const char* next = std::strchr(line, '\n');
        if (next == nullptr) break;
        line = next + 1;
    }
    return false;
}

// Under a device root the figures come from its proc/meminfo, as the kernel release does, so
// that a simulated board does not report the memory of the machine it runs on.
bool memory_bytes(uint64_t* total, uint64_t* free) {
    if (root_active()) {
        char text[4096];
        return read_text("/proc/meminfo", text, sizeof text) &&
               meminfo_bytes(text, "MemTotal", total) && meminfo_bytes(text, "MemFree", free);
    }
    struct sysinfo si {};
    if (sysinfo(&si) != 0) return false;
    *total = static_cast<uint64_t>(si.totalram) * si.mem_unit;
    *free = static_cast<uint64_t>(si.freeram) * si.mem_unit;
    return true;
}

}  // namespace

bool bootenv_read(const char* name, char* out, size_t size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    char tool[4096];
    if (!root_path("/usr/sbin/fw_printenv", tool, sizeof tool)) return true;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    // The signals this process blocks or handles for itself would stay blocked in the tool:
    // it starts with none blocked and every signal at its default action.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Its own process group, so that a tool that must be ended goes with what it started.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    char dash_n[] = "-n";
    char* argv[] = {tool, dash_n, const_cast<char*>(name), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, tool, &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        // A tool that cannot be executed prints nothing, as it would through a shell; only a
        // system that cannot start a process at all is a failure.
        return rc == ENOENT || rc == EACCES || rc == ENOEXEC || rc == ENOTDIR;
    }
    const uint32_t start = clock_ms();
    auto left_ms = [start] {
        const uint32_t spent = clock_ms() - start;
        return spent >= kToolTimeoutMs ? 0 : static_cast<int>(kToolTimeoutMs - spent);
    };
    size_t used = 0;
    char discard[256];
    bool late = false;
    for (;;) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        const int wait = left_ms();
        const int ready = wait > 0 ? poll(&p, 1, wait) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            late = ready == 0;
            break;
        }
        char* dst = used + 1 < size ? out + used : discard;
        const size_t room = used + 1 < size ? size - 1 - used : sizeof discard;
        const ssize_t n = read(pipe_fds[0], dst, room);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (dst != discard) used += static_cast<size_t>(n);
    }
    close(pipe_fds[0]);
    // A tool that closed its output may still be running: it gets the rest of the time.
    int status = 0;
    pid_t reaped = 0;
    while (!late) {
        reaped = waitpid(pid, &status, WNOHANG);
        if (reaped < 0 && errno == EINTR) continue;
        if (reaped != 0) break;
        if (left_ms() == 0) {
            late = true;
        } else {
            poll(nullptr, 0, kReapPollMs);
        }
    }
    if (late) {
        // What a tool that did not finish printed may be cut anywhere: it counts as nothing.
        kill(-pid, SIGKILL);
        used = 0;
    }
    if (reaped == 0) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    out[used] = '\0';
    return true;
}

uint32_t bootloader_version() {
    if (g_versions.bootloader_read) return g_versions.bootloader;
    g_versions.bootloader_read = true;
    g_versions.bootloader = 1;
    char output[1024];
    if (!bootenv_read("version", output, sizeof output)) return g_versions.bootloader;
    output[std::strcspn(output, "\n")] = '\0';
    if (const char* underscore = std::strchr(output, '_')) {
        g_versions.bootloader = parse_decimal(underscore + 1);
    }
    return g_versions.bootloader;
}

uint32_t kernel_version() {
    if (g_versions.kernel != 0) return g_versions.kernel;
    char release[256];
    if (!kernel_release(release, sizeof release)) return 0;
    if (const char* hyphen = std::strrchr(release, '-')) {
        g_versions.kernel = parse_decimal(hyphen + 1);
    }
    return g_versions.kernel;
}

uint32_t rootfs_version() {
    if (g_versions.rootfs != 0) return g_versions.rootfs;
    char text[11];
    if (!read_text("/etc/VERSION", text, sizeof text)) return 0;
    g_versions.rootfs = parse_decimal(text);
    return g_versions.rootfs;
}

bool memory_info(uint32_t* total_out, uint32_t* free_out) {
    uint64_t total = 0, free = 0;
    const bool ok = memory_bytes(&total, &free);
    if (!ok) total = free = 0;
    // The board has far less than 4 GiB; a development machine may not, and a wrapped figure
    // would be nonsense, so the byte counts saturate.
    if (total_out != nullptr)
        *total_out = static_cast<uint32_t>(total > UINT32_MAX ? UINT32_MAX : total);
    if (free_out != nullptr)
        *free_out = static_cast<uint32_t>(free > UINT32_MAX ? UINT32_MAX : free);
    return ok;
}

void versions_forget() {
    g_versions = Versions{};
}
