// helmsim cansend DIR [can0|can1] ID#DATA: one frame onto the bus.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim/canbus_client.h"
#include "sim/canlog.h"
#include "sim/commands.h"
#include "sim/sim_util.h"

int cmd_cansend(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: helmsim cansend DIR [can0|can1] ID#DATA\n");
        return 2;
    }
    // Without an interface name port 1 is used. The frame is the last argument in both forms, and
    // an unknown interface name ends in the same message as a malformed frame.
    const int port = argc == 3 ? canbus_port_of(argv[1]) : 1;
    CanFrame f{};
    if (port < 0 || !canlog_parse_frame(argv[argc - 1], &f)) {
        std::fprintf(stderr, "helmsim cansend: bad frame '%s' (ID#DATA, 3 or 8 hex digits)\n",
                     argv[argc - 1]);
        return 2;
    }
    const int fd = canbus_client_connect(sim_absolute(argv[0]), port, "cansend");
    if (fd < 0) return 1;
    // The result is kept across the close so that a failed send gives exit code 1.
    const bool ok = canbus_client_send(fd, f);
    close(fd);
    return ok ? 0 : 1;
}
