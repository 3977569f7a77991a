// The boats "helmsim run --boat NAME|FILE" simulates: which nodes are on the bus, what they
// report, what the I/O board's sensors show and what happens when. A boat is a small text file
// (sim/nodes/boat_file.cpp reads it); the built-in ones are the files of sim/nodes/boats/, carried
// inside helmsim. The nodes run on the display's own stack, one instance each, in helmsim's
// process.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/ioboard_sim_board.h"

struct BoatTank {
    std::string bus_name;  // the sender's name on the bus
    uint8_t type;          // 0 fuel, 4 oil
    uint8_t instance;
    double percent;
    uint32_t capacity;  // 0.1 L
    int line = 0;       // of its section in the boat file, for the messages
};

// One line of a boat's timeline: a node command (as "helmsim node" takes it) or, after the
// word "ioboard", a control line of the I/O board, due at_ms after the run starts.
struct BoatEvent {
    uint32_t at_ms;
    std::vector<std::string> words;
    int line;  // in the boat file, for the messages
};

struct BoatScenario {
    std::string name;
    std::string source;  // the file it came from, or "built-in NAME"
    std::string description;
    int engines = 1;      // engines installed (1..4)
    bool running = true;  // engines running; off at the dock
    int generation = 2;   // of the engine management module, 1 or 2
    double rpm = 0;
    double knots = 0;                 // speed over ground
    double fuel_rate = 0;             // litres per hour, per engine
    double depth = 2.6;               // metres below the sounder
    bool throttle_65288 = false;      // the throttle speaks 65288 instead of 65287
    std::vector<std::string> absent;  // bus names of the nodes left off the bus
    int absent_line = 0;
    std::vector<BoatTank> tanks;  // one sender each
    SimBoardScenario ioboard;
    std::vector<BoatEvent> timeline;  // in time order
};

// "helmsim run" boats: a built-in name, or the path of a boat file (one with a '/' or ending in
// ".boat"). False with a message naming the file and line.
bool boat_load(const std::string& name_or_path, BoatScenario* out, std::string* error);
// Reads a boat file's text; source names it in the messages. A boat that parses is checked
// whole (boat_check) before it is taken.
bool boat_parse(const std::string& text, const std::string& source, BoatScenario* out,
                std::string* error);
// What only the boat's nodes can tell: every absent name is a node of the boat, and every
// timeline line is one its nodes or the I/O board take, arguments and all. The lines are
// carried out in order on nodes and a board of the boat's own that never go on a bus, by the
// same code that carries them out in a run, so that what passes here cannot fail later for a
// mistake in the file. False with "SOURCE:LINE: why".
bool boat_check(const BoatScenario& boat, std::string* error);
// The bus names of the boat's nodes, in the order they start, absent ones left out.
std::vector<std::string> boat_node_names(const BoatScenario& boat);
std::vector<std::string> boat_builtin_names();

// The "nodes" peer of helmsim run: starts the boat's nodes on the root's bus and the thread
// that ticks them; answers "node ..." commands from the bus. The engine module reports the
// (group, code) faults from the start.
bool boat_nodes_start(const std::string& root, const BoatScenario& boat,
                      const std::vector<std::pair<uint32_t, uint32_t>>& faults = {});
void boat_nodes_stop();
// A node command as "helmsim node" sends it; false when no node takes it, with the nodes that
// are there in *answer.
bool boat_node_command(const std::vector<std::string>& words, std::string* answer);
// True when a node of the running boat has this bus name.
bool boat_node_present(const std::string& bus_name);
