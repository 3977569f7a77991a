// "helmsim replay": a peer of helmsim run standing for the boat and the I/O board of a recorded
// run (sim/bus/recording.h). It plays the frames every node but the display sent, at their times,
// onto the bus, presses and releases the front keys when the operator did, and writes the
// board's bytes to the display's serial line (what the display writes to the board is read
// and dropped: the board's answers are in the recording already).
#pragma once

#include "sim/cmd/peers.h"

// Reads the recording before anything of the run starts (a file or a pipe of at most
// RUN_REPLAY_MAX_BYTES); false with "FILE:LINE: why" or the reason it cannot be read.
bool run_replay_load(const std::string& path, std::string* error);
constexpr size_t RUN_REPLAY_MAX_BYTES = 128u << 20;
// Plays the recording run_replay_load read.
bool run_replay_start(const RunOptions& options);
void run_replay_stop();
void run_replay_display_started();
