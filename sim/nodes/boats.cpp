/*
 * Builds the simulated nodes of a boat, ticks them on one thread and passes commands to them.
 * boat_nodes_start fills the shared g_nodes, installs the handler for commands from the bus and
 * starts run; boat_nodes_stop undoes this. Ticks and commands both take g_nodes.lock, so a node
 * deals with one at a time. boat_check and boat_node_names use make_nodes too, but on nodes of
 * their own that are not started, so they need neither the lock nor a running boat.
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
#include "sim/board/ioboard_sim_board.h"
#include "sim/bus/canbus.h"
#include "sim/nodes/node_kinds.h"

namespace {

// The order of the members matters: they are destroyed from the last to the first, so the nodes go
// before the boat they point into.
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
        // Slept outside the lock, so that commands get their turn between ticks.
        os_sleep_ms(10);
    }
}

// Every node of the boat, the absent ones left out; false with the absent name that is no
// node of the boat.
bool make_nodes(const std::string& root, const BoatScenario& boat,
                std::vector<std::unique_ptr<SimNode>>* out, std::string* unknown) {
    // The order here is the order in which nodes are started, listed and offered a command.
    auto& n = *out;
    n.clear();
    n.push_back(node_make_engine_module(root, boat));
    n.push_back(node_make_gps(root, boat));
    n.push_back(node_make_depth_sounder(root, boat));
    n.push_back(node_make_compass(root, boat));
    for (int i = 0; i < boat.engines; ++i)
        n.push_back(node_make_steering(root, boat, i));
    n.push_back(node_make_throttle(root, boat));
    n.push_back(node_make_second_display(root, boat));
    for (auto& sender : node_make_tank_senders(root, boat))
        n.push_back(std::move(sender));
    for (const std::string& name : boat.absent) {
        // Each name is looked for among the nodes still left, so a name that is listed twice is
        // reported as unknown the second time.
        const auto gone = std::remove_if(n.begin(), n.end(), [&](const auto& node) {
            return name == node->identity().bus_name;
        });
        if (gone == n.end()) {
            *unknown = name;
            n.clear();
            return false;
        }
        n.erase(gone, n.end());
    }
    return true;
}

std::string names_of(const std::vector<std::unique_ptr<SimNode>>& nodes) {
    std::string names;
    for (const auto& node : nodes)
        names += std::string(names.empty() ? "" : " ") + node->identity().bus_name;
    return names;
}

// The first of the nodes that takes the command answers it; false when none does, with what
// the nodes do take in *answer.
bool command_nodes(std::vector<std::unique_ptr<SimNode>>& nodes,
                   const std::vector<std::string>& words, std::string* answer) {
    for (auto& n : nodes) {
        // True means that a node took the command, not that it worked: the answer may still be an
        // error, so callers look at its text.
        if (n->command(words, answer)) return true;
    }
    *answer = "error no node of the boat takes '" + (words.empty() ? "" : words[0]) +
              "'; nodes: " + names_of(nodes);
    return false;
}

std::string joined(const std::vector<std::string>& words, size_t from) {
    std::string s;
    for (size_t i = from; i < words.size(); ++i)
        s += (s.empty() ? "" : " ") + words[i];
    return s;
}

// "error ..." and "error: ..." answers without their first word.
std::string reason(const std::string& answer) {
    // "error: bad level" gives "bad level": the search stops at the colon and the loop skips it
    // and the blank. An answer of a single word is returned whole.
    size_t at = answer.find_first_of(" :");
    while (at < answer.size() && (answer[at] == ' ' || answer[at] == ':'))
        ++at;
    return at < answer.size() ? answer.substr(at) : answer;
}

// Called for a "node" command from the bus. An answer longer than the reply buffer is cut off, and
// snprintf still terminates it.
void on_node_command(const char* args, char* reply, size_t size) {
    std::istringstream in(args);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    std::string answer;
    boat_node_command(words, &answer);
    std::snprintf(reply, size, "%s", answer.c_str());
}

}  // namespace

// Takes the lock, which is not recursive. Code that already holds it, such as boat_nodes_start,
// has to call command_nodes instead.
bool boat_node_command(const std::vector<std::string>& words, std::string* answer) {
    std::lock_guard<std::mutex> hold(g_nodes.lock);
    return command_nodes(g_nodes.nodes, words, answer);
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
    // Copied first, as the nodes made below point into this copy and not into the caller's
    // scenario.
    g_nodes.boat = scenario;
    auto& n = g_nodes.nodes;
    std::string unknown;
    if (!make_nodes(root, g_nodes.boat, &n, &unknown)) {
        std::fprintf(stderr, "helmsim: %s: absent names '%s', not a node of the boat\n",
                     scenario.source.c_str(), unknown.c_str());
        return false;
    }
    for (auto& node : n) {
        if (!node->start()) {
            std::fprintf(stderr, "helmsim: the simulated %s does not start\n",
                         node->identity().bus_name);
            // Destroys all the nodes, including those that have already started, so a failed start
            // leaves none behind.
            n.clear();
            return false;
        }
    }
    for (const auto& [group, code] : faults) {
        std::string answer;
        // The pair (3, 7) becomes the command "fault 3 7 on". It is given before the first tick,
        // so the faults are there from the beginning.
        const std::vector<std::string> words = {"fault", std::to_string(group),
                                                std::to_string(code), "on"};
        if (!command_nodes(n, words, &answer) || answer != "ok") {
            std::fprintf(stderr, "helmsim: --fault %u:%u: %s\n", group, code,
                         reason(answer).c_str());
            n.clear();
            return false;
        }
    }
    canbus_set_node_command(on_node_command);
    // Set before the thread is created, or run could find it false and return at once.
    g_nodes.running = true;
    g_nodes.thread = std::thread(run);
    return true;
}

void boat_nodes_stop() {
    canbus_set_node_command(nullptr);
    // Joined without the lock, because the thread needs it to finish its tick; holding it here
    // could block both for good. The exchange makes a stop without a start, or a second stop, skip
    // the join.
    if (g_nodes.running.exchange(false)) g_nodes.thread.join();
    std::lock_guard<std::mutex> hold(g_nodes.lock);
    g_nodes.nodes.clear();
}

std::vector<std::string> boat_node_names(const BoatScenario& scenario) {
    const BoatScenario boat = scenario;  // the nodes' names point into it
    std::vector<std::unique_ptr<SimNode>> nodes;
    std::string unknown;
    // If an absent name is unknown, make_nodes clears the list and the result is empty.
    make_nodes("", boat, &nodes, &unknown);
    std::vector<std::string> names;
    for (const auto& node : nodes)
        names.emplace_back(node->identity().bus_name);
    return names;
}

bool boat_check(const BoatScenario& scenario, std::string* error) {
    const BoatScenario boat = scenario;  // the nodes' names point into it
    const auto at = [&](int line) { return boat.source + ":" + std::to_string(line) + ": "; };
    std::vector<std::unique_ptr<SimNode>> nodes;
    std::string unknown;
    if (!make_nodes("", boat, &nodes, &unknown)) {
        // A second set with nobody absent, so that the message can list every name that would have
        // been accepted.
        std::vector<std::unique_ptr<SimNode>> all;
        BoatScenario present = boat;
        present.absent.clear();
        make_nodes("", present, &all, &unknown);
        *error = at(boat.absent_line) + "absent names '" + unknown +
                 "', not a node of the boat (nodes: " + names_of(all) + ")";
        return false;
    }
    // Carried out on the boat's own nodes and board: a later line may depend on an earlier one.
    const auto board = std::make_unique<SimBoard>();
    SimBoardConfig config;
    config.scenario = boat.ioboard;
    ioboard_sim_board_init(board.get(), config);
    // The events run one after the other without waiting for their times; only their order counts.
    for (const BoatEvent& e : boat.timeline) {
        std::string answer;
        if (e.words[0] == "ioboard") {
            answer = ioboard_sim_board_control(board.get(), joined(e.words, 1));
        } else {
            // The result can be ignored: when no node takes the command, the answer starts with
            // "error" and is caught below.
            command_nodes(nodes, e.words, &answer);
        }
        if (answer.compare(0, 5, "error") == 0) {
            *error = at(e.line) + (e.words[0] == "ioboard" ? "ioboard: " : "") + reason(answer);
            return false;
        }
    }
    return true;
}
