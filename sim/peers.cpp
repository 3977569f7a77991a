/*
 * Lists the simulator's peers as name, start and stop entries; the small wrappers pick from the
 * run options the arguments that a peer's own start function takes.
 */
#include "sim/peers.h"

#include "sim/alarm_watch.h"
#include "sim/boat_timeline.h"
#include "sim/boats.h"
#include "sim/canbus.h"
#include "sim/console_service.h"
#include "sim/ioboard_sim_peer.h"

namespace {

bool start_canbus(const RunOptions& o) {
    return canbus_start(o.root);
}

bool start_boat(const RunOptions& o) {
    return boat_nodes_start(o.root, o.scenario, o.faults);
}

bool start_console(const RunOptions& o) {
    return console_service_start(o.root);
}

}  // namespace

const std::vector<SimPeer>& sim_peers() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const std::vector<SimPeer> peers = {
        {"canbus", start_canbus, canbus_stop},
        {"boat", start_boat, boat_nodes_stop},
        {"console", start_console, console_service_stop},
        {"I/O board", ioboard_sim_peer_start, ioboard_sim_peer_stop},
        {"alarm watch", alarm_watch_start, alarm_watch_stop},
        {"timeline", boat_timeline_start, boat_timeline_stop},
    };
    return peers;
}
