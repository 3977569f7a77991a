// helmsim shot DIR FILE.png: the visible panel of the device root DIR as a PNG.
#include <cstdio>
#include <string>

#include "sim/panel/panel_png.h"
#include "sim/panel/panel_sim.h"

int cmd_shot(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: helmsim shot DIR FILE.png\n");
        return 2;
    }
    const std::string panel = std::string(argv[0]) + "/dev/fb0";
    PanelPicture pic;
    if (!panel_sim_read(panel.c_str(), &pic)) return 1;
    if (!panel_png_write(argv[1], pic)) {
        std::fprintf(stderr, "helmsim: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
