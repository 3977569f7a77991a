// helmsim canfault DIR busoff|unplug|restore [can0|can1] [NODE]: a fault at one node's
// controller (the display, unless NODE names another).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim/bus/canbus_client.h"
#include "sim/cmd/commands.h"
#include "sim/sim_util.h"

const SimUsage cmd_canfault_usage = {
    "canfault", "DIR busoff|unplug|restore [can0|can1] [NODE]",
    2,          4,
    {},         "bus off or unplugs a node's controller (the display unless NODE), or restores it"};

// Turns the operands into one control line for the bus, such as "fault busoff helmdisplay", and
// succeeds only when the answer is exactly "ok".
int cmd_canfault(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_canfault_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    const auto& w = args.operands;
    // Checked here because the word goes into the control line unchanged.
    if (w[1] != "busoff" && w[1] != "unplug" && w[1] != "restore") {
        return sim_args_refuse(cmd_canfault_usage,
                               "'" + w[1] + "' is no fault (busoff, unplug or restore)");
    }
    int port = -1;
    std::string node;
    for (size_t i = 2; i < w.size(); ++i) {
        // The optional words are told apart by content: the first that names a bus is the port,
        // and another one is the node. With "can0 can1" the port is 0 and the node is called
        // "can1", since the port is already taken.
        if (port < 0 && canbus_port_of(w[i]) >= 0) {
            port = canbus_port_of(w[i]);
        } else if (node.empty()) {
            node = w[i];
        } else {
            return sim_args_refuse(cmd_canfault_usage, "unexpected '" + w[i] + "'");
        }
    }
    // The default is set only now, because -1 has to mean "no bus named yet" during the loop.
    if (port < 0) port = 1;
    const std::string root = sim_absolute(w[0]);
    const std::string host = canbus_host_interface(root, port);
    if (!host.empty()) {
        // A real controller: the kernel's, not helmsim's, to put bus off.
        std::fprintf(stderr,
                     "helmsim canfault: can%d of %s is on the interface %s: faults are made on "
                     "the simulated bus only (ip link set %s down takes it away)\n",
                     port, root.c_str(), host.c_str(), host.c_str());
        return 1;
    }
    if (node.empty()) node = "helmdisplay";
    const int fd = canbus_client_connect(root, port, "canfault", false);
    if (fd < 0) return 1;
    std::string answer;
    const std::string line = "fault " + w[1] + " " + node;
    // True says only that an answer came. A refusal arrives as the answer's text, so both are
    // tested below, and that text is what the user sees.
    const bool ok = canbus_client_ask(fd, line.c_str(), &answer);
    canbus_client_close(fd);
    if (!ok || answer != "ok") {
        std::fprintf(stderr, "helmsim canfault: %s\n",
                     ok ? answer.c_str() : "the bus did not answer");
        return 1;
    }
    return 0;
}
