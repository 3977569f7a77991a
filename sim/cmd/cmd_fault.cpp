// helmsim fault DIR GROUP CODE on|off|once: the simulated engine management module starts or
// stops reporting a fault code of a group (130850), or reports it in one message and then no
// more (the display lets it go 5 to 6 s later).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sim/bus/canbus_client.h"
#include "sim/cmd/commands.h"
#include "sim/sim_util.h"

int cmd_fault(int argc, char** argv) {
    uint32_t group = 0, code = 0;
    if (argc != 4 || !sim_parse_u32(argv[1], &group) || !sim_parse_u32(argv[2], &code) ||
        (std::strcmp(argv[3], "on") != 0 && std::strcmp(argv[3], "off") != 0 &&
         std::strcmp(argv[3], "once") != 0)) {
        std::fprintf(stderr, "usage: helmsim fault DIR GROUP CODE on|off|once\n");
        return 2;
    }
    const int fd = canbus_client_connect(sim_absolute(argv[0]), 1, "fault", false);
    if (fd < 0) return 1;
    char line[96];
    std::snprintf(line, sizeof line, "node fault %u %u %s", group, code, argv[3]);
    std::string answer;
    const bool ok = canbus_client_ask(fd, line, &answer);
    canbus_client_close(fd);
    if (!ok || answer != "ok") {
        std::fprintf(stderr, "helmsim fault: %s\n", ok ? answer.c_str() : "the bus did not answer");
        return 1;
    }
    return 0;
}
