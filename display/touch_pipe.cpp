// The simulated touchscreen of a device root (display/touch_pipe.h): a FIFO read without
// blocking, one whole sample at a time.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "display/touch_pipe.h"
#include "display/touch_source.h"

namespace {

int read_one(TouchSource* source, int32_t* x, int32_t* y, uint32_t* pressure) {
    TouchPipeSample s{};
    // No writer, or nothing written: 0 or EAGAIN. A sample is written whole, so a short read
    // cannot happen; were one to, it is dropped rather than taken for a sample.
    if (read(source->fd, &s, sizeof s) != static_cast<ssize_t>(sizeof s)) return 0;
    *x = s.x;
    *y = s.y;
    *pressure = s.pressure;
    return 1;
}

void close_one(TouchSource* source) {
    if (source->fd >= 0) close(source->fd);
    source->fd = -1;
}

constexpr TouchSourceOps kPipeOps = {read_one, close_one};

}  // namespace

bool touch_pipe_attach(TouchSource* source, const char* path) {
    // Opening a FIFO for reading without blocking succeeds before any writer has come.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // The message of the open it stands for, so that the log reads as on the board.
        std::perror("ts_open");
        return false;
    }
    source->fd = fd;
    source->ops = &kPipeOps;
    return true;
}
