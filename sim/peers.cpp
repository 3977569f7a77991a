#include "sim/peers.h"

#include "sim/console_service.h"

namespace {

bool start_console(const RunOptions& o) {
    return console_service_start(o.root);
}

}  // namespace

const std::vector<SimPeer>& sim_peers() {
    static const std::vector<SimPeer> peers = {
        {"console", start_console, console_service_stop},
    };
    return peers;
}
