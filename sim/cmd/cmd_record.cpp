// helmsim record DIR OUT [RUN OPTIONS]: helmsim run, written down (sim/bus/run_record.h).
#include <cstdio>
#include <vector>

#include "sim/cmd/commands.h"

int cmd_record(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: helmsim record DIR OUT [--seconds N] [--boat NAME|FILE] ...\n");
        return 2;
    }
    std::vector<char*> args = {argv[0], const_cast<char*>("--record"), argv[1]};
    args.insert(args.end(), argv + 2, argv + argc);
    return cmd_run(static_cast<int>(args.size()), args.data());
}
