/*
 * Builds the simulated nodes of one boat, ticks them about every 10 ms on a thread and passes
 * commands to them. All of it lives in g_nodes, whose lock keeps a tick, a command from the bus
 * and one from the timeline from overlapping. boat_nodes_start fills the list, starts the nodes,
 * applies the faults and only then opens the way for bus commands and starts the thread.
 * boat_nodes_stop shuts off the bus commands, joins the thread and destroys the nodes.
 */
#include "sim/nodes/boats.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "os/clock.h"
#include "os/thread.h"
#include "sim/bus/canbus.h"
#include "sim/nodes/node_kinds.h"

namespace {

struct Nodes {
    std::mutex lock;    // the nodes' state: ticks and commands
    BoatScenario boat;  // the nodes' names and tanks point into it
    std::vector<std::unique_ptr<SimNode>> nodes;
    std::thread thread;
    std::atomic<bool> running{false};
};

Nodes g_nodes;

void run() {
    while (g_nodes.running.load()) {
        {
            std::lock_guard<std::mutex> hold(g_nodes.lock);
            const uint32_t now = clock_ms();
            for (auto& n : g_nodes.nodes)
                n->tick(now);
        }
        // Slept without the lock, so that commands get their turn between two ticks.
        os_sleep_ms(10);
    }
}

void on_node_command(const char* args, char* reply, size_t size) {
    std::istringstream in(args);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    std::string answer;
    if (boat_node_command(words, &answer)) {
        std::snprintf(reply, size, "%s", answer.c_str());
    } else {
        std::snprintf(reply, size, "error no simulated node takes \"%s\"", args);
    }
}

}  // namespace

// The nodes are asked in the order boat_nodes_start added them, and the first to take the words
// ends the search.
bool boat_node_command(const std::vector<std::string>& words, std::string* answer) {
    std::lock_guard<std::mutex> hold(g_nodes.lock);
    for (auto& n : g_nodes.nodes) {
        if (n->command(words, answer)) return true;
    }
    return false;
}

bool boat_node_present(const std::string& bus_name) {
    std::lock_guard<std::mutex> hold(g_nodes.lock);
    for (auto& n : g_nodes.nodes) {
        if (bus_name == n->identity().bus_name) return true;
    }
    return false;
}

bool boat_nodes_start(const std::string& root, const BoatScenario& scenario,
                      const std::vector<std::pair<uint32_t, uint32_t>>& faults) {
    std::lock_guard<std::mutex> hold(g_nodes.lock);
    g_nodes.boat = scenario;
    // The nodes are made from the copy in g_nodes, not from scenario, because they keep pointing
    // into it after this call returns.
    const BoatScenario* boat = &g_nodes.boat;
    auto& n = g_nodes.nodes;
    n.push_back(node_make_engine_module(root, *boat));
    n.push_back(node_make_gps(root, *boat));
    n.push_back(node_make_depth_sounder(root, *boat));
    n.push_back(node_make_compass(root, *boat));
    for (int i = 0; i < boat->engines; ++i)
        n.push_back(node_make_steering(root, *boat, i));
    n.push_back(node_make_throttle(root, *boat));
    n.push_back(node_make_second_display(root, *boat));
    for (auto& sender : node_make_tank_senders(root, *boat))
        n.push_back(std::move(sender));
    for (const std::string& name : boat->absent) {
        const auto gone = std::remove_if(n.begin(), n.end(), [&](const auto& node) {
            return name == node->identity().bus_name;
        });
        // Nothing found means the name is unknown, or stands twice in absent: its first mention
        // already took the node out.
        if (gone == n.end()) {
            std::fprintf(stderr, "helmsim: %s: absent names '%s', not a node of the boat\n",
                         boat->source.c_str(), name.c_str());
            n.clear();
            return false;
        }
        n.erase(gone, n.end());
    }
    for (auto& node : n) {
        if (!node->start()) {
            std::fprintf(stderr, "helmsim: the simulated %s does not start\n",
                         node->identity().bus_name);
            n.clear();
            return false;
        }
    }
    for (const auto& [group, code] : faults) {
        std::string answer;
        const std::vector<std::string> words = {"fault", std::to_string(group),
                                                std::to_string(code), "on"};
        for (auto& node : n) {
            if (node->command(words, &answer)) break;
        }
        // Only "ok" counts: a refusal, or an empty answer because no node took the fault, drops
        // all the nodes and fails the start.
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
    canbus_set_node_command(nullptr);
    // The thread is joined before the lock is taken: run needs the lock for its tick, so joining
    // while holding it could wait for ever. The exchange makes a second stop, or one without a
    // start, skip the join.
    if (g_nodes.running.exchange(false)) g_nodes.thread.join();
    std::lock_guard<std::mutex> hold(g_nodes.lock);
    g_nodes.nodes.clear();
}
