// helmsim record DIR OUT [RUN OPTIONS]: helmsim run, written down (sim/bus/run_record.h).
#include "sim/cmd/commands.h"
#include "sim/cmd/run_display.h"

// Fills the same RunOptions as cmd_run and leaves the run itself to run_display, whose exit code
// it returns.
const SimUsage cmd_record_usage = {
    "record",
    "DIR OUT",
    2,
    2,
    RUN_DISPLAY_COMMON,
    "helmsim run, writing every bus frame, key and I/O board byte with its time to OUT"};

int cmd_record(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_record_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    RunOptions o;
    if (!run_options_from_args(cmd_record_usage, args, &o)) return 2;
    // Set after run_options_from_args, so that run_display checks this path's folder before it
    // starts anything.
    o.record = args.operands[1];
    return run_display(cmd_record_usage, o);
}
