// helmsim node DIR WORDS...: a command for the simulated nodes of a running "helmsim run",
// such as "backlight 55" for the second display or "fault 0 117 on" for the engine module.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim/canbus_client.h"
#include "sim/commands.h"
#include "sim/sim_util.h"

int cmd_node(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: helmsim node DIR WORDS...\n");
        return 2;
    }
    std::string line = "node";
    for (int i = 1; i < argc; ++i)
        line += std::string(" ") + argv[i];
    const int fd = canbus_client_connect(sim_absolute(argv[0]), 1, "node", false);
    if (fd < 0) return 1;
    std::string answer;
    const bool ok = canbus_client_ask(fd, line.c_str(), &answer);
    canbus_client_close(fd);
    if (!ok || answer != "ok") {
        std::fprintf(stderr, "helmsim node: %s\n", ok ? answer.c_str() : "the bus did not answer");
        return 1;
    }
    return 0;
}
