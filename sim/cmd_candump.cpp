// helmsim candump DIR [can0|can1] [--count N] [--seconds S]: every frame on the bus as a
// candump log line, until Ctrl-C (or N frames, or S seconds).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "can/can_io.h"
#include "os/clock.h"
#include "sim/canbus_client.h"
#include "sim/canlog.h"
#include "sim/commands.h"
#include "sim/sim_util.h"

namespace {
// The one kind of object a signal handler may portably write; volatile makes the loop read it
// again on each test.
volatile sig_atomic_t g_stop = 0;
void on_stop(int) {
    g_stop = 1;
}
}  // namespace

int cmd_candump(int argc, char** argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: helmsim candump DIR [can0|can1] [--count N] [--seconds S]\n");
        return 2;
    }
    const std::string root = sim_absolute(argv[0]);
    std::string iface = "can1";
    // Zero means no limit, for the count as for the seconds.
    uint32_t count = 0;
    double seconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (canbus_port_of(a) >= 0) {
            iface = a;
        } else if (a == "--count" && i + 1 < argc && sim_parse_u32(argv[i + 1], &count)) {
            ++i;
        } else if (a == "--seconds" && i + 1 < argc && sim_parse_seconds(argv[i + 1], &seconds)) {
            ++i;
        } else if (a == "--count" || a == "--seconds") {
            std::fprintf(stderr, "helmsim candump: %s takes %s\n", a.c_str(),
                         a == "--count" ? "a number of frames" : "seconds above 0, such as 1.5");
            return 2;
        } else {
            std::fprintf(stderr, "helmsim candump: unknown argument '%s'\n", a.c_str());
            return 2;
        }
    }
    const int fd = canbus_client_connect(root, canbus_port_of(iface), "candump", true);
    if (fd < 0) return 1;
    signal(SIGINT, on_stop);
    signal(SIGTERM, on_stop);
    const uint64_t start = clock_us();
    // Seconds to microseconds: 1.5 becomes 1500000.
    const uint64_t span_us = static_cast<uint64_t>(seconds * 1e6);
    uint32_t printed = 0;
    while (g_stop == 0 && (count == 0 || printed < count) &&
           (span_us == 0 || clock_us() - start < span_us)) {
        struct pollfd p = {fd, POLLIN, 0};
        // The 100 ms limit brings the loop back to its conditions on a quiet bus, so a time limit
        // is noticed soon. A signal interrupts poll, which also leads back there.
        if (poll(&p, 1, 100) <= 0) continue;
        if ((p.revents & POLLHUP) != 0) break;
        CanFrame f;
        while (can_io_read(fd, &f, nullptr, nullptr)) {
            std::printf("%s\n", canlog_format_candump(f, f.timestamp_us, iface.c_str()).c_str());
            // Leaves the inner loop at the limit even when more frames wait; the outer condition
            // then ends the command. Frames are counted only if a limit was given.
            if (count != 0 && ++printed >= count) break;
        }
        // Flushed after each batch so that a reader on a pipe sees the frames as they arrive.
        std::fflush(stdout);
    }
    canbus_client_close(fd);
    return 0;
}
