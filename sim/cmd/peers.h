// Simulated peers that "helmsim run" starts beside the display: the CAN bus and its nodes, the
// I/O board, the serial console. Each peer is a row of the table in peers.cpp; it starts before
// the display, so that the display finds its devices in place, and stops after it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/nodes/boats.h"

struct RunOptions {
    std::string root;             // device root, absolute
    int seconds = 0;              // 0: until Ctrl-C
    std::string boat = "cruise";  // a built-in boat's name or a boat file
    BoatScenario scenario;        // the boat, read before any peer starts
    bool no_ioboard = false;
    // Faults the engine module reports from the start, as "GROUP CODE" pairs (--fault G:C).
    std::vector<std::pair<uint32_t, uint32_t>> faults;
    std::string record;  // helmsim record: the file the run is written to
    std::string replay;  // helmsim replay: the recording that stands for the boat and board
    // --can: the host's SocketCAN interface the display's port 1 is on, "" for the simulated
    // bus. The boat's nodes go there too.
    std::string can_interface;
};

struct SimPeer {
    const char* name;
    // Starts the peer (threads inside helmsim); false stops the run with a message.
    bool (*start)(const RunOptions& options);
    void (*stop)();
};

// Peers in start order; stopped in reverse.
const std::vector<SimPeer>& peers_table();
// Tells the peers that keep time from the display's start (the recorder, the replay) that it
// has just been started.
void peers_display_started();
