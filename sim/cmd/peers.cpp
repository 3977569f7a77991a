/*
 * Fixes which simulated peers a run has and in what order they start. The small wrappers adapt
 * start functions that take other arguments to the table's signature, and three of them report
 * success without starting anything when a replay is given.
 */
#include "sim/cmd/peers.h"

#include "sim/board/alarm_watch.h"
#include "sim/board/ioboard_sim_peer.h"
#include "sim/bus/canbus.h"
#include "sim/bus/run_record.h"
#include "sim/bus/run_replay.h"
#include "sim/cmd/console_service.h"
#include "sim/nodes/boat_timeline.h"
#include "sim/nodes/boats.h"

namespace {

bool start_canbus(const RunOptions& o) {
    return canbus_start(o.root);
}

// A replay stands for the boat and its I/O board.
bool start_boat(const RunOptions& o) {
    return !o.replay.empty() || boat_nodes_start(o.root, o.scenario, o.faults);
}

bool start_ioboard(const RunOptions& o) {
    return !o.replay.empty() || ioboard_sim_peer_start(o);
}

bool start_timeline(const RunOptions& o) {
    return !o.replay.empty() || boat_timeline_start(o);
}

bool start_console(const RunOptions& o) {
    return console_service_start(o.root);
}

}  // namespace

const std::vector<SimPeer>& peers_table() {
    // Built once, on the first call. The stop functions are listed without a replay check, so they
    // can be called for a peer whose start did nothing.
    static const std::vector<SimPeer> peers = {
        {"canbus", start_canbus, canbus_stop},
        {"recorder", run_record_start, run_record_stop},
        {"boat", start_boat, boat_nodes_stop},
        {"console", start_console, console_service_stop},
        {"I/O board", start_ioboard, ioboard_sim_peer_stop},
        {"replay", run_replay_start, run_replay_stop},
        {"alarm watch", alarm_watch_start, alarm_watch_stop},
        {"timeline", start_timeline, boat_timeline_stop},
    };
    return peers;
}

void peers_display_started() {
    run_record_display_started();
    run_replay_display_started();
}
