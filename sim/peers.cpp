#include "sim/peers.h"

#include "sim/console_service.h"
#include "sim/ioboard_sim_peer.h"

namespace {

bool start_console(const RunOptions& o) {
    return console_service_start(o.root);
}

}  // namespace

const std::vector<SimPeer>& sim_peers() {
    static const std::vector<SimPeer> peers = {
        {"console", start_console, console_service_stop},
        {"I/O board", ioboard_sim_peer_start, ioboard_sim_peer_stop},
    };
    return peers;
}
