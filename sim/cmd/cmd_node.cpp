// helmsim node DIR WORDS...: a command for the simulated nodes of a running "helmsim run",
// such as "backlight 55" for the second display, "fault 0 117 on" for the engine module or
// "fuel1 status" for a tank sender.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim/bus/canbus_client.h"
#include "sim/cmd/commands.h"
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
    if (!ok || answer.rfind("error", 0) == 0) {
        std::fprintf(stderr, "helmsim node: %s\n", ok ? answer.c_str() : "the bus did not answer");
        return 1;
    }
    // "ok" for a command done; a report (a tank sender's status) goes to standard output.
    if (answer != "ok") std::printf("%s\n", answer.c_str());
    return 0;
}
