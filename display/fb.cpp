/*
 * Chooses an operations table from the type of the opened path and forwards later calls through
 * it. fb_open must therefore succeed before fb_get_var, fb_map, fb_pan or fb_wait_vsync, which use
 * ops unchecked. A mapping is not tracked in the record: fb_close leaves it in place until
 * fb_unmap.
 */
#include "display/fb.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

bool fb_open(FbPanel* panel, const char* path) {
    if (panel == nullptr || path == nullptr) {
        errno = EINVAL;
        return false;
    }
    *panel = FbPanel{};
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // close may overwrite errno, so the cause is kept across it.
        const int err = errno;
        close(fd);
        errno = err;
        return false;
    }
    panel->fd = fd;
    const bool ok = S_ISREG(st.st_mode) ? fb_file_attach(panel) : fb_linux_attach(panel);
    if (!ok) {
        const int err = errno;
        close(fd);
        *panel = FbPanel{};
        errno = err;
    }
    return ok;
}

int fb_get_var(FbPanel* panel, fb_var_screeninfo* var) {
    return panel->ops->get_var(panel, var);
}

void* fb_map(FbPanel* panel, size_t size) {
    if (size == 0) {
        errno = EINVAL;
        return nullptr;
    }
    return panel->ops->map(panel, size);
}

void fb_unmap(void* base, size_t size) {
    if (base != nullptr) munmap(base, size);
}

int fb_pan(FbPanel* panel, const fb_var_screeninfo* var) {
    return panel->ops->pan(panel, var);
}

int fb_wait_vsync(FbPanel* panel) {
    return panel->ops->wait_vsync(panel);
}

void fb_sleep_to_next_refresh(uint32_t hz) {
    const uint64_t period_ns = 1000000000ull / (hz == 0 ? 60 : hz);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t now_ns =
        static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
    // Rounds up to a multiple of the period, strictly after now: at 60 Hz the period is 16666666
    // ns, so 40000000 gives 3 periods, 49999998.
    const uint64_t next_ns = (now_ns / period_ns + 1) * period_ns;
    timespec at{};
    at.tv_sec = static_cast<time_t>(next_ns / 1000000000ull);
    at.tv_nsec = static_cast<long>(next_ns % 1000000000ull);
    // The deadline is absolute, so resuming after a signal does not lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {}
}

void fb_close(FbPanel* panel) {
    if (panel == nullptr || panel->fd < 0) return;
    if (panel->ops != nullptr) panel->ops->detach(panel);
    close(panel->fd);
    *panel = FbPanel{};
}
