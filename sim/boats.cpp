/*
 * Runs the simulated nodes of one boat on the bus. Starting looks the boat up, builds and starts
 * its nodes, sets the requested faults, and only then opens the way for commands and starts the
 * ticking thread. Ticks come from that thread and commands from the bus's thread, so both take the
 * same lock around the node list. Stopping undoes this in reverse, and the nodes go last.
 */
#include "sim/boats.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "os/clock.h"
#include "os/thread.h"
#include "sim/canbus.h"
#include "sim/node_kinds.h"

namespace {

const std::vector<BoatScenario> kBoats = {
    {"dock", "one engine switched off at the dock, second-generation engine module", 1, false, 2, 0,
     0, 0, false},
    {"cruise", "one engine at 4400 rpm, steady 25 knots, second-generation engine module", 1, true,
     2, 4400, 25, 28, false},
    {"twin", "two engines at 4000 rpm, 30 knots; the throttle speaks 65288", 2, true, 2, 4000, 30,
     24, true},
    {"gen1", "first-generation engine module with four fuel and four oil tanks, 20 knots", 1, true,
     1, 3500, 20, 18, false},
};

struct Nodes {
    std::mutex lock;  // the nodes' state: ticks and commands
    std::vector<std::unique_ptr<SimNode>> nodes;
    std::thread thread;
    std::atomic<bool> running{false};
};

Nodes g_nodes;

void run() {
    while (g_nodes.running.load()) {
        {
            // The inner block frees the lock before the sleep, so that commands can get in between
            // ticks.
            std::lock_guard<std::mutex> hold(g_nodes.lock);
            const uint32_t now = clock_ms();
            for (auto& n : g_nodes.nodes)
                n->tick(now);
        }
        os_sleep_ms(10);
    }
}

// Offers the words to the nodes in the order they were added; the first that takes them gives the
// answer, cut to size if too long.
void on_node_command(const char* args, char* reply, size_t size) {
    std::istringstream in(args);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    std::lock_guard<std::mutex> hold(g_nodes.lock);
    for (auto& n : g_nodes.nodes) {
        std::string answer;
        if (n->command(words, &answer)) {
            std::snprintf(reply, size, "%s", answer.c_str());
            return;
        }
    }
    std::snprintf(reply, size, "error no simulated node takes \"%s\"", args);
}

}  // namespace

const std::vector<BoatScenario>& boat_scenarios() {
    return kBoats;
}

// Matches the exact name. The pointer leads into the constant table, so it stays valid.
const BoatScenario* boat_find(const std::string& name) {
    for (const BoatScenario& b : kBoats) {
        if (name == b.name) return &b;
    }
    return nullptr;
}

bool boat_nodes_start(const std::string& root, const std::string& boat_name,
                      const std::vector<std::pair<uint32_t, uint32_t>>& faults) {
    const BoatScenario* boat = boat_find(boat_name);
    if (boat == nullptr) {
        std::fprintf(stderr, "helmsim: unknown boat '%s'; boats:", boat_name.c_str());
        for (const BoatScenario& b : kBoats)
            std::fprintf(stderr, " %s", b.name);
        std::fprintf(stderr, "\n");
        return false;
    }
    // Held until return: the new thread's first tick and any early command wait until the start is
    // complete.
    std::lock_guard<std::mutex> hold(g_nodes.lock);
    auto& n = g_nodes.nodes;
    n.push_back(make_engine_module(root, *boat));
    n.push_back(make_gps(root, *boat));
    n.push_back(make_depth_sounder(root, *boat));
    n.push_back(make_compass(root, *boat));
    for (int i = 0; i < boat->engines; ++i)
        n.push_back(make_steering(root, *boat, i));
    n.push_back(make_throttle(root, *boat));
    n.push_back(make_second_display(root, *boat));
    for (auto& sender : make_tank_senders(root, *boat))
        n.push_back(std::move(sender));
    for (auto& node : n) {
        if (!node->start()) {
            std::fprintf(stderr, "helmsim: the simulated %s does not start\n",
                         node->identity().bus_name);
            // A failed start leaves the list empty, with no thread running and no command handler
            // set.
            n.clear();
            return false;
        }
    }
    // A fault 3:7 becomes the command "fault 3 7 on". If no node takes it, the answer stays empty
    // and the start fails as it does for a refusal.
    for (const auto& [group, code] : faults) {
        std::string answer;
        const std::vector<std::string> words = {"fault", std::to_string(group),
                                                std::to_string(code), "on"};
        for (auto& node : n) {
            if (node->command(words, &answer)) break;
        }
        if (answer != "ok") {
            std::fprintf(stderr, "helmsim: --fault %u:%u: %s\n", group, code, answer.c_str());
            n.clear();
            return false;
        }
    }
    canbus_set_node_command(on_node_command);
    g_nodes.running = true;
    g_nodes.thread = std::thread(run);
    return true;
}

void boat_nodes_stop() {
    // Stops new commands first; one already under way still finds the list intact or empty, under
    // the lock.
    canbus_set_node_command(nullptr);
    // Joins before taking the lock, because the thread needs it to finish its last tick. The
    // exchange lets a second stop, or one after a failed start, skip the join.
    if (g_nodes.running.exchange(false)) g_nodes.thread.join();
    std::lock_guard<std::mutex> hold(g_nodes.lock);
    g_nodes.nodes.clear();
}
