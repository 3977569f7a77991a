// The timeline of a boat file as a peer of "helmsim run": started last, so that every node and
// the I/O board are there, it carries out each line when its time comes and prints it, so that
// the run's output shows what was done when.
#pragma once

#include "sim/cmd/peers.h"

bool boat_timeline_start(const RunOptions& options);
void boat_timeline_stop();
