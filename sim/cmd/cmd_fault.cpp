// helmsim fault DIR GROUP CODE on|off|once: the simulated engine management module starts or
// stops reporting a fault code of a group (130850), or reports it in one message and then no
// more (the display lets it go 5 to 6 s later).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim/bus/canbus_client.h"
#include "sim/cmd/commands.h"
#include "sim/nodes/node_kinds.h"
#include "sim/sim_util.h"

const SimUsage cmd_fault_usage = {
    "fault",
    "DIR GROUP CODE on|off|once",
    4,
    4,
    {},
    "the simulated engine module starts or stops reporting a fault code (group 0..31, code "
    "1..232), or reports it once"};

int cmd_fault(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_fault_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    const auto& w = args.operands;
    uint32_t group = 0, code = 0;
    if (!sim_parse_u32(w[1].c_str(), &group) || group >= SIM_FAULT_GROUPS)
        return sim_args_refuse(cmd_fault_usage, "GROUP is 0..31, not '" + w[1] + "'");
    if (!sim_parse_u32(w[2].c_str(), &code) || code < 1 || code > SIM_FAULT_CODES)
        return sim_args_refuse(cmd_fault_usage, "CODE is 1..232, not '" + w[2] + "'");
    if (w[3] != "on" && w[3] != "off" && w[3] != "once")
        return sim_args_refuse(cmd_fault_usage, "on, off or once, not '" + w[3] + "'");
    const int fd = canbus_client_connect(sim_absolute(w[0]), 1, "fault", false);
    if (fd < 0) return 1;
    const std::string line =
        "node fault " + std::to_string(group) + " " + std::to_string(code) + " " + w[3];
    std::string answer;
    const bool ok = canbus_client_ask(fd, line.c_str(), &answer);
    canbus_client_close(fd);
    if (!ok || answer != "ok") {
        std::fprintf(stderr, "helmsim fault: %s\n", ok ? answer.c_str() : "the bus did not answer");
        return 1;
    }
    return 0;
}
