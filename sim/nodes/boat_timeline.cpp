/*
 * Carries out a boat's timeline on a thread of its own. boat_timeline_start copies the scenario
 * into g_timeline and starts run, which waits for each event in turn and passes it to carry_out;
 * that sends it to the I/O board or the nodes and prints the answer. boat_timeline_stop sets a
 * flag and joins.
 */
#include "sim/nodes/boat_timeline.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "os/clock.h"
#include "os/thread.h"
#include "sim/board/ioboard_sim.h"
#include "sim/nodes/boats.h"

namespace {

struct Timeline {
    BoatScenario boat;
    std::thread thread;
    std::atomic<bool> stop{false};
};

Timeline g_timeline;

std::string joined(const std::vector<std::string>& words, size_t from) {
    std::string s;
    for (size_t i = from; i < words.size(); ++i)
        s += (s.empty() ? "" : " ") + words[i];
    return s;
}

void carry_out(const BoatEvent& e) {
    const BoatScenario& b = g_timeline.boat;
    std::string answer;
    if (e.words[0] == "ioboard") {
        answer = ioboard_sim_running() ? ioboard_sim_control(joined(e.words, 1))
                                       : "error: the run has no I/O board";
    } else {
        boat_node_command(e.words, &answer);
    }
    std::printf("helmsim: %.1f s: %s: %s\n", e.at_ms / 1000.0, joined(e.words, 0).c_str(),
                answer.c_str());
    std::fflush(stdout);
    if (answer.compare(0, 5, "error") == 0) {
        std::fprintf(stderr, "helmsim: %s:%d: %s\n", b.source.c_str(), e.line, answer.c_str());
    }
}

void run() {
    const uint32_t start = clock_ms();
    size_t next = 0;
    const auto& events = g_timeline.boat.timeline;
    while (!g_timeline.stop.load() && next < events.size()) {
        // The unsigned difference stays right when the millisecond clock wraps. An event that is
        // overdue is still carried out, in order.
        if (clock_ms() - start >= events[next].at_ms) {
            carry_out(events[next++]);
        } else {
            os_sleep_ms(10);
        }
    }
}

}  // namespace

bool boat_timeline_start(const RunOptions& o) {
    // Copied before the thread exists, which then reads it without a lock.
    g_timeline.boat = o.scenario;
    // Every line was checked with the boat (boat_check): what fails now, fails at run time.
    if (g_timeline.boat.timeline.empty()) return true;
    g_timeline.stop = false;
    g_timeline.thread = std::thread(run);
    return true;
}

void boat_timeline_stop() {
    g_timeline.stop = true;
    // Not joinable if the timeline was empty.
    if (g_timeline.thread.joinable()) g_timeline.thread.join();
}
