// helmsim's subcommands. Each lives in its own file (cmd_<name>.cpp) with the table of its
// command line (sim/sim_args.h), and is listed once in the table of helmsim.cpp. A command gets
// the arguments after its name and returns the exit code.
#pragma once

#include "sim/sim_args.h"

using SimCommandFn = int (*)(int argc, char** argv);

struct SimCommand {
    const SimUsage* usage;
    SimCommandFn run;
};

extern const SimUsage cmd_root_usage;
int cmd_root(int argc, char** argv);
extern const SimUsage cmd_run_usage;
int cmd_run(int argc, char** argv);
extern const SimUsage cmd_record_usage;
int cmd_record(int argc, char** argv);
extern const SimUsage cmd_replay_usage;
int cmd_replay(int argc, char** argv);
extern const SimUsage cmd_console_usage;
int cmd_console(int argc, char** argv);
extern const SimUsage cmd_shot_usage;
int cmd_shot(int argc, char** argv);
extern const SimUsage cmd_key_usage;
int cmd_key(int argc, char** argv);
extern const SimUsage cmd_touch_usage;
int cmd_touch(int argc, char** argv);
extern const SimUsage cmd_candump_usage;
int cmd_candump(int argc, char** argv);
extern const SimUsage cmd_canplay_usage;
int cmd_canplay(int argc, char** argv);
extern const SimUsage cmd_cansend_usage;
int cmd_cansend(int argc, char** argv);
extern const SimUsage cmd_canfault_usage;
int cmd_canfault(int argc, char** argv);
extern const SimUsage cmd_fault_usage;
int cmd_fault(int argc, char** argv);
extern const SimUsage cmd_node_usage;
int cmd_node(int argc, char** argv);
extern const SimUsage cmd_view_usage;
int cmd_view(int argc, char** argv);
extern const SimUsage cmd_ioboard_usage;
int cmd_ioboard(int argc, char** argv);
extern const SimUsage cmd_firmware_usage;
int cmd_firmware(int argc, char** argv);
extern const SimUsage cmd_peers_usage;
int cmd_peers(int argc, char** argv);
extern const SimUsage cmd_tour_usage;
int cmd_tour(int argc, char** argv);
extern const SimUsage cmd_convert_usage;
int cmd_convert(int argc, char** argv);
extern const SimUsage cmd_nodes_usage;
int cmd_nodes(int argc, char** argv);
extern const SimUsage cmd_live_usage;
int cmd_live(int argc, char** argv);
