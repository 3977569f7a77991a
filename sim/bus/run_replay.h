// "helmsim replay": a peer of helmsim run standing for the boat and the I/O board of a recorded
// run (sim/bus/recording.h). It plays the frames every node but the display sent, at their times,
// onto the bus, presses and releases the front keys when the operator did, and writes the
// board's bytes to the display's serial line (what the display writes to the board is read
// and dropped: the board's answers are in the recording already).
#pragma once

#include "sim/cmd/peers.h"

bool run_replay_start(const RunOptions& options);
void run_replay_stop();
void run_replay_display_started();
