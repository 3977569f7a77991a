// helmsim replay DIR IN [--seconds N]: a fresh display under DIR, the recording standing for
// its boat, board and keys (sim/bus/run_replay.h).
#include <cstdio>
#include <vector>

#include "sim/cmd/commands.h"

int cmd_replay(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: helmsim replay DIR IN [--seconds N]\n");
        return 2;
    }
    std::vector<char*> args = {argv[0], const_cast<char*>("--replay"), argv[1]};
    args.insert(args.end(), argv + 2, argv + argc);
    return cmd_run(static_cast<int>(args.size()), args.data());
}
