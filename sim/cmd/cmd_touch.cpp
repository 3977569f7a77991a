// helmsim touch DIR X Y down|up|tap|hold MS: touches the touchscreen of the device root DIR (a
// root of the touch platform) at panel pixel (X, Y): sets a finger down or moves it there,
// lifts it, taps or holds for MS milliseconds. Each returns once the display has seen its
// touches (a tap or a hold: the release).
#include <cstdio>

#include "sim/panel/touch_action.h"

int cmd_touch(int argc, char** argv) {
    TouchAction action;
    if (argc < 1 || !touch_action_parse(argc - 1, argv + 1, &action)) {
        std::fprintf(stderr, "usage: helmsim touch DIR X Y down|up|tap|hold MS\n");
        return 2;
    }
    return touch_action_run(argv[0], action) ? 0 : 1;
}
