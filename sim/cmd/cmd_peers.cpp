// helmsim peers: a boat's simulated peers on real devices, with no device root: its NMEA 2000
// nodes on a SocketCAN interface and its I/O board on a serial line. The kernel test VM runs
// the display on one CAN controller and UART and these peers on the others. Runs until
// SIGTERM, Ctrl-C or --seconds.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/ioboard_protocol.h"
#include "sim/board/ioboard_sim.h"
#include "sim/board/ioboard_sim_peer.h"
#include "sim/cmd/commands.h"
#include "sim/nodes/boats.h"
#include "sim/nodes/node.h"
#include "sim/sim_util.h"

namespace {

// Starts the chosen peers, then sleeps until this flag or the time limit ends the wait, and stops
// them again. Options are parsed and the boat loaded first, so a bad argument or boat fails before
// anything has started. The board gets its part of the scenario, the nodes get the whole. The flag
// is the only state shared with the signal handler, which just sets it and leaves the stopping to
// the main flow.
volatile sig_atomic_t g_stop = 0;

void on_stop(int) {
    g_stop = 1;
}

struct PeersOptions {
    std::string can;
    std::string serial;
    std::string boat = "cruise";
    std::string firmware;
    uint32_t product = 0;
    uint32_t seconds = 0;
};

// Each option takes a value, so an odd argument count fails; a repeated option keeps its last
// value. At least one of --can and --serial must be non-empty.
bool parse(int argc, char** argv, PeersOptions* o) {
    for (int i = 0; i < argc; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (opt == "--can") {
            o->can = value;
        } else if (opt == "--serial") {
            o->serial = value;
        } else if (opt == "--boat") {
            o->boat = value;
        } else if (opt == "--firmware") {
            o->firmware = value;
        } else if (opt == "--product") {
            if (!sim_parse_u32(value, &o->product) || (o->product != 0 && o->product != 256))
                return false;
        } else if (opt == "--seconds") {
            if (!sim_parse_u32(value, &o->seconds)) return false;
        } else {
            return false;
        }
    }
    return !o->can.empty() || !o->serial.empty();
}

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

int cmd_peers(int argc, char** argv) {
    PeersOptions o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: helmsim peers [--can IFACE] [--serial DEVICE] [--boat NAME|FILE] "
                     "[--product 0|256] [--firmware FILE] [--seconds S]\n");
        return 2;
    }
    BoatScenario boat;
    std::string why;
    if (!boat_load(o.boat, &boat, &why)) {
        std::fprintf(stderr, "helmsim peers: %s\n", why.c_str());
        return 1;
    }
    // Installed before the peers start, so that a signal during startup still ends in the orderly
    // stop below.
    signal(SIGTERM, on_stop);
    signal(SIGINT, on_stop);
    if (!o.serial.empty()) {
        SimBoardConfig config;
        config.input_drop = o.product == 256 ? 0.0f : 0.85f;
        config.scenario = boat.ioboard;
        if (!o.firmware.empty()) {
            const std::vector<uint8_t> image = read_all(o.firmware);
            // A file of any other size, or an unreadable one (read as empty), leaves the config's
            // image as it was.
            if (image.size() == IOBOARD_IMAGE_SIZE) config.image = image;
        }
        if (!ioboard_sim_start_on_line(o.serial, config)) return 1;
        std::printf("helmsim: I/O board on %s\n", o.serial.c_str());
    }
    if (!o.can.empty()) {
        if (!boat_nodes_start(SIM_SOCKETCAN_PREFIX + o.can, boat)) {
            // Undoes the board start; also reached when no --serial was given.
            ioboard_sim_stop();
            return 1;
        }
        std::printf("helmsim: %s boat's nodes on %s\n", o.boat.c_str(), o.can.c_str());
    }
    // Output to a pipe is buffered, so without this a waiting script would not see the lines above
    // until exit.
    std::fflush(stdout);
    // Counts sleeps, not clock time: --seconds 2 ends after 20 rounds of 100 ms, and 0 waits for a
    // signal.
    for (uint32_t waited_ms = 0; g_stop == 0; waited_ms += 100) {
        if (o.seconds != 0 && waited_ms >= o.seconds * 1000) break;
        usleep(100000);
    }
    boat_nodes_stop();
    ioboard_sim_stop();
    return 0;
}
