// helmsim canfault DIR busoff|unplug|restore [can0|can1] [NODE]: a fault at one node's
// controller (the display, unless NODE names another).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sim/bus/canbus_client.h"
#include "sim/cmd/commands.h"
#include "sim/sim_util.h"

// Sends one control line and takes its answer as the result: 0 for ok, 1 when the bus is absent,
// silent or refuses, 2 for bad arguments.
int cmd_canfault(int argc, char** argv) {
    if (argc < 2 || argc > 4 ||
        (std::strcmp(argv[1], "busoff") != 0 && std::strcmp(argv[1], "unplug") != 0 &&
         std::strcmp(argv[1], "restore") != 0)) {
        std::fprintf(stderr,
                     "usage: helmsim canfault DIR busoff|unplug|restore [can0|can1] [NODE]\n");
        return 2;
    }
    int port = 1;
    std::string node = "helmdisplay";
    // The optional words may come in either order: one that names a bus sets the port, any other
    // is the node. busoff can0 gps gives port 0 and the line fault busoff gps.
    for (int i = 2; i < argc; ++i) {
        if (canbus_port_of(argv[i]) >= 0) {
            port = canbus_port_of(argv[i]);
        } else {
            node = argv[i];
        }
    }
    const int fd = canbus_client_connect(sim_absolute(argv[0]), port, "canfault", false);
    if (fd < 0) return 1;
    std::string answer;
    const std::string line = std::string("fault ") + argv[1] + " " + node;
    const bool ok = canbus_client_ask(fd, line.c_str(), &answer);
    canbus_client_close(fd);
    // answer is meaningful only when ok is true.
    if (!ok || answer != "ok") {
        std::fprintf(stderr, "helmsim canfault: %s\n",
                     ok ? answer.c_str() : "the bus did not answer");
        return 1;
    }
    return 0;
}
