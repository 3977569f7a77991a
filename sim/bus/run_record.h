// "helmsim record": a peer of helmsim run that writes the whole run down (sim/bus/recording.h):
// every frame on both buses with its sender, the front keys as their GPIO value files change,
// and every byte the simulated I/O board sends. Times count from the display's start; what
// happens before it no display could have seen.
#pragma once

#include "sim/cmd/peers.h"

bool run_record_start(const RunOptions& options);
void run_record_stop();
// Called by helmsim run the moment it starts the display.
void run_record_display_started();
