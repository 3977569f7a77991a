// helmsim replay DIR IN [--seconds N]: a fresh display under DIR, the recording standing for
// its boat, board and keys (sim/bus/run_replay.h).
#include "sim/cmd/commands.h"
#include "sim/cmd/run_display.h"

namespace {

constexpr SimOption kOptions[] = {
    {"--seconds", "N",
     "stop the display after N seconds and return its exit code; without it "
     "the display runs on after the recording's end until Ctrl-C"},
};

}  // namespace

const SimUsage cmd_replay_usage = {
    "replay",
    "DIR IN",
    2,
    2,
    kOptions,
    "a fresh display under DIR with the recording IN (a file or -, standard input) standing "
    "for its boat, board and keys"};

int cmd_replay(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_replay_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    RunOptions o;
    if (!run_options_from_args(cmd_replay_usage, args, &o)) return 2;
    o.replay = args.operands[1];
    return run_display(cmd_replay_usage, o);
}
