// helmsim cansend DIR [can0|can1] ID#DATA: one frame onto the bus.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim/bus/canbus_client.h"
#include "sim/bus/canlog.h"
#include "sim/cmd/commands.h"
#include "sim/sim_util.h"

int cmd_cansend(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: helmsim cansend DIR [can0|can1] ID#DATA\n");
        return 2;
    }
    // With two arguments the frame is the second and the port is can1; with three, the bus name
    // comes between. The frame is the last argument either way.
    const int port = argc == 3 ? canbus_port_of(argv[1]) : 1;
    CanFrame f{};
    if (port < 0 || !canlog_parse_frame(argv[argc - 1], &f)) {
        std::fprintf(stderr, "helmsim cansend: bad frame '%s' (ID#DATA, 3 or 8 hex digits)\n",
                     argv[argc - 1]);
        return 2;
    }
    const int fd = canbus_client_connect(sim_absolute(argv[0]), port, "cansend", false);
    if (fd < 0) return 1;
    unsigned long lost = 0;
    std::string why;
    // Each step runs only if the one before succeeded, in the order pace, send, sync. sent and
    // synced are kept apart so that the error below can tell a failed pace or send from a missing
    // confirmation.
    const bool sent = canbus_client_pace(fd) && canbus_client_send(fd, f);
    const bool synced = sent && canbus_client_sync(fd, &lost, &why);
    canbus_client_close(fd);
    if (!synced) {
        std::fprintf(stderr, "helmsim cansend: %s\n",
                     sent ? "the bus did not confirm the delivery" : "the bus went away");
        return 1;
    }
    if (lost != 0) {
        std::fprintf(stderr, "helmsim cansend: %lu deliveries lost: %s\n", lost, why.c_str());
        return 1;
    }
    return 0;
}
