// helmsim view in a build without SDL2 (the board build): there is no window to open.
#include <cstdio>
#include <cstring>

#include "sim/cmd/commands.h"

const SimUsage cmd_view_usage = {
    "view", "DIR", 1, 1, {}, "a window on the panel of DIR (not in this build: no SDL2)"};

int cmd_view(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            sim_args_print_usage(cmd_view_usage, stdout);
            return 0;
        }
    }
    std::fprintf(stderr,
                 "helmsim view: this helmsim was built without SDL2, so it has no window\n");
    return 1;
}
