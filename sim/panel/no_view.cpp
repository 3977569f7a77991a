// helmsim view in a build without SDL2 (the board build): there is no window to open.
#include <cstdio>

#include "sim/cmd/commands.h"

int cmd_view(int, char**) {
    std::fprintf(stderr,
                 "helmsim view: this helmsim was built without SDL2, so it has no window\n");
    return 1;
}
