// The boats "helmsim run --boat NAME" simulates: which nodes are on the bus and what they
// report. The nodes run on the display's own stack, one instance each, in helmsim's process.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct BoatScenario {
    const char* name;
    const char* description;
    int engines;     // engines installed (1 or 2)
    bool running;    // engines running; off at the dock
    int generation;  // of the engine management module, 1 or 2
    double rpm;
    double knots;         // speed over ground
    double fuel_rate;     // litres per hour, per engine
    bool throttle_65288;  // the throttle speaks 65288 instead of 65287
};

const std::vector<BoatScenario>& boat_scenarios();
const BoatScenario* boat_find(const std::string& name);

// The "nodes" peer of helmsim run: starts the boat's nodes on the root's bus and the thread
// that ticks them; answers "node ..." commands from the bus. The engine module reports the
// (group, code) faults from the start.
bool boat_nodes_start(const std::string& root, const std::string& boat,
                      const std::vector<std::pair<uint32_t, uint32_t>>& faults = {});
void boat_nodes_stop();
