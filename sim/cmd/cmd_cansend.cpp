// helmsim cansend DIR [can0|can1] ID#DATA: one frame onto the bus.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim/bus/canbus_client.h"
#include "sim/bus/canlog.h"
#include "sim/cmd/commands.h"
#include "sim/sim_util.h"

const SimUsage cmd_cansend_usage = {
    "cansend", "DIR [can0|can1] ID#DATA",
    2,         3,
    {},        "sends one frame onto the bus (ID of 3 hex digits: 11 bits, of 8: 29 bits)"};

int cmd_cansend(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_cansend_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    const auto& w = args.operands;
    // Only with three operands is the middle one a bus; with two, w[1] is already the frame and
    // the port is 1.
    const int port = w.size() == 3 ? canbus_port_of(w[1]) : 1;
    if (port < 0) return sim_args_refuse(cmd_cansend_usage, "no bus '" + w[1] + "' (can0 or can1)");
    CanFrame f{};
    // The frame is the last operand in both forms. A malformed one exits with 2, apart from the 1
    // for trouble with the bus, and is caught before any connection is made.
    if (!canlog_parse_frame(w.back().c_str(), &f)) {
        std::fprintf(stderr, "helmsim cansend: bad frame '%s' (ID#DATA, 3 or 8 hex digits)\n",
                     w.back().c_str());
        return 2;
    }
    CanBusLink link = canbus_link_open(sim_absolute(w[0]), port, "cansend", false);
    if (link.fd < 0) return 1;
    unsigned long lost = 0;
    std::string why;
    // Each step runs only if the one before it succeeded. A frame sent is not yet a frame
    // delivered, so the sync has to follow, and lost is looked at only once that has succeeded.
    const bool sent = canbus_link_pace(link) && canbus_client_send(link.fd, f);
    const bool synced = sent && canbus_link_sync(link, &lost, &why);
    canbus_link_close(&link);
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
