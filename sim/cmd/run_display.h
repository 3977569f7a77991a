// helmsim run, record and replay: the display under a device root with its simulated peers.
#pragma once

#include "sim/cmd/peers.h"
#include "sim/sim_args.h"

#include <span>

// The options of run; record takes the first four (RUN_DISPLAY_COMMON).
inline constexpr SimOption RUN_DISPLAY_OPTIONS[] = {
    {"--seconds", "N", "stop the display after N seconds and return its exit code"},
    {"--boat", "NAME|FILE",
     "a built-in boat (cruise, the default, dock, twin, gen1) or a boat file"},
    {"--fault", "GROUP:CODE", "the engine module reports this fault from the start", true},
    {"--no-ioboard", nullptr, "no I/O board, as on a display whose board is missing"},
    {"--record", "OUT", "writes the run down, as helmsim record DIR OUT does"},
    {"--replay", "IN", "the recording IN stands for the boat, as helmsim replay DIR IN does"},
    {"--can", "IFACE",
     "the display's NMEA 2000 port on this SocketCAN interface (a USB adapter, a vcan), with no "
     "node of a boat on it unless --boat names one"},
};
inline constexpr std::span<const SimOption> RUN_DISPLAY_COMMON =
    std::span(RUN_DISPLAY_OPTIONS).first(4);

// The options of run, record and replay that the command line holds; false after refusing it
// with the usage.
bool run_options_from_args(const SimUsage& usage, const SimArgs& args, RunOptions* o);
// Checks everything the run was given before anything starts (the root and whether a run
// holds it, the display program, the boat and its timeline, the recording to replay or the
// file to record to), then runs the display with its peers until --seconds, Ctrl-C or its own
// end, and returns its exit code; 2 for a mistake in what was given, 1 when the run cannot be
// made.
int run_display(const SimUsage& usage, RunOptions& o);
