// helmsim key DIR N down|up|tap|hold MS: works front key N (1..5) of the device root DIR
// through its GPIO line's value file. A tap or a hold returns once the display has seen the
// release.
#include <cstdio>

#include "sim/panel/key_action.h"

int cmd_key(int argc, char** argv) {
    KeyAction action;
    if (argc < 1 || !key_action_parse(argc - 1, argv + 1, &action)) {
        std::fprintf(stderr, "usage: helmsim key DIR N down|up|tap|hold MS   (N = 1..5)\n");
        return 2;
    }
    return key_action_run(argv[0], action) ? 0 : 1;
}
