// The simulated I/O board as a peer of "helmsim run": its pty at DIR/dev/ttySP2, its control
// socket at DIR/run/ioboard.sock (helmsim ioboard), its flash holding the firmware image of
// the root's app/bin, so that a fresh root starts without an update.
#pragma once

#include <string>

#include "sim/board/ioboard_sim_board.h"
#include "sim/cmd/peers.h"

bool ioboard_sim_peer_start(const RunOptions& options);
void ioboard_sim_peer_stop();
std::string ioboard_sim_socket(const std::string& root);
