// helmsim shot DIR FILE.png: the visible panel of the device root DIR as a PNG.
#include <cstdio>
#include <string>

#include "sim/cmd/commands.h"
#include "sim/panel/panel_png.h"
#include "sim/panel/panel_sim.h"
#include "sim/sim_util.h"

const SimUsage cmd_shot_usage = {
    "shot",
    "DIR FILE.png",
    2,
    2,
    {},
    "writes the visible panel of the device root DIR as a PNG (of a stopped root: its last "
    "picture)"};

int cmd_shot(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_shot_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    const std::string& root = args.operands[0];
    const std::string& file = args.operands[1];
    const std::string panel = root + "/dev/fb0";
    PanelPicture pic;
    if (!panel_sim_read(panel.c_str(), &pic)) return 1;
    if (!panel_png_write(file.c_str(), pic)) {
        std::fprintf(stderr, "helmsim shot: cannot write %s\n", file.c_str());
        return 1;
    }
    if (sim_running_display(sim_absolute(root)) == 0) {
        std::fprintf(stderr,
                     "helmsim shot: no display is running under %s: %s is the last picture its "
                     "panel showed\n",
                     root.c_str(), file.c_str());
    }
    return 0;
}
