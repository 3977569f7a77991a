/*
 * Holds the table of simulated peers and the small adapters that fit each one to the common start
 * and stop signatures. The adapters pick from RunOptions what a peer needs, and turn the boat, I/O
 * board and timeline into successful no-ops when a recording is replayed. The CAN interface row
 * comes first, so its file is settled before any other peer starts.
 */
#include "sim/cmd/peers.h"

#include <unistd.h>

#include <cstdio>

#include "can/can_device.h"

#include "sim/board/alarm_watch.h"
#include "sim/board/ioboard_sim_peer.h"
#include "sim/bus/canbus.h"
#include "sim/bus/run_record.h"
#include "sim/bus/run_replay.h"
#include "sim/cmd/console_service.h"
#include "sim/nodes/boat_timeline.h"
#include "sim/nodes/boats.h"
#include "sim/nodes/node.h"
#include "sim/sim_util.h"

namespace {

// Kept from start to stop because the stop functions get no options; empty until start_host_can
// has run.
std::string g_interface_file;

std::string interface_file(const std::string& root) {
    char rel[48];
    std::snprintf(rel, sizeof rel, CAN_HOST_INTERFACE_FORMAT, 1);
    return root + rel;
}

// The display's port 1 on the host's interface, or on the simulated bus: a file left behind
// by a run that was killed must not send the next run's display to an interface.
bool start_host_can(const RunOptions& o) {
    g_interface_file = interface_file(o.root);
    unlink(g_interface_file.c_str());
    // No interface asked for: with the file gone the display stays on the simulated bus.
    if (o.can_interface.empty()) return true;
    if (!sim_write_file(g_interface_file, o.can_interface + "\n")) return false;
    std::printf("helmsim: the display's NMEA 2000 port is on %s\n", o.can_interface.c_str());
    std::fflush(stdout);
    return true;
}

void stop_host_can() {
    if (!g_interface_file.empty()) unlink(g_interface_file.c_str());
}

bool start_canbus(const RunOptions& o) {
    return canbus_start(o.root);
}

// A replay stands for the boat and its I/O board.
bool start_boat(const RunOptions& o) {
    if (!o.replay.empty()) return true;
    // The nodes join the bus the display is on: the simulated one under the root, or the host's
    // interface, marked by the prefix.
    const std::string where =
        o.can_interface.empty() ? o.root : SIM_SOCKETCAN_PREFIX + o.can_interface;
    return boat_nodes_start(where, o.scenario, o.faults);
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
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<SimPeer> peers = {
        {"CAN interface", start_host_can, stop_host_can},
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
