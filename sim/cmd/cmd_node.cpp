// helmsim node DIR WORDS...: a command for the simulated nodes of a running "helmsim run",
// such as "backlight 55" for the second display, "fault 0 117 on" for the engine module or
// "fuel1 status" for a tank sender.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim/bus/canbus_client.h"
#include "sim/cmd/commands.h"
#include "sim/sim_util.h"

const SimUsage cmd_node_usage = {
    "node",
    "DIR WORDS...",
    2,
    -1,
    {},
    "a command for the simulated nodes, such as \"backlight 55\" for the second display or "
    "\"fuel1 status\" for a tank sender"};

int cmd_node(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_node_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    std::string line = "node";
    for (size_t i = 1; i < args.operands.size(); ++i)
        line += " " + args.operands[i];
    const int fd = canbus_client_connect(sim_absolute(args.operands[0]), 1, "node", false);
    if (fd < 0) return 1;
    std::string answer;
    const bool ok = canbus_client_ask(fd, line.c_str(), &answer);
    canbus_client_close(fd);
    if (!ok || answer.rfind("error", 0) == 0) {
        // The nodes answer "error WHY".
        const std::string why = !ok                              ? "the bus did not answer"
                                : answer.rfind("error ", 0) == 0 ? answer.substr(6)
                                                                 : answer;
        std::fprintf(stderr, "helmsim node: %s\n", why.c_str());
        return 1;
    }
    // "ok" for a command done; a report (a tank sender's status) goes to standard output.
    if (answer != "ok") std::printf("%s\n", answer.c_str());
    return 0;
}
