// helmsim touch DIR X Y down|up|tap|hold MS: touches the touchscreen of the device root DIR (a
// root of the touch platform) at panel pixel (X, Y): sets a finger down or moves it there,
// lifts it, taps or holds for MS milliseconds. Each returns once the display has seen its
// touches (a tap or a hold: the release).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/identity.h"
#include "sim/cmd/commands.h"
#include "sim/panel/touch_action.h"
#include "sim/sim_util.h"

const SimUsage cmd_touch_usage = {
    "touch", "DIR X Y down|up|tap|hold MS",
    4,       5,
    {},      "sets a finger down at panel pixel X Y (or moves it there), lifts, taps or holds it"};

int cmd_touch(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_touch_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    std::vector<char*> words;
    for (size_t i = 1; i < args.operands.size(); ++i)
        words.push_back(args.operands[i].data());
    TouchAction action;
    if (!touch_action_parse(static_cast<int>(words.size()), words.data(), &action)) {
        return sim_args_refuse(cmd_touch_usage,
                               "X Y are panel pixels, then down, up, tap or hold MS (0..60000)");
    }
    const std::string root = sim_absolute(args.operands[0]);
    if (sim_root_product(root) != PRODUCT_ID_TOUCH) {
        std::fprintf(stderr, "helmsim touch: %s is not a touch unit (product %u has one)\n",
                     root.c_str(), PRODUCT_ID_TOUCH);
        return 1;
    }
    return touch_action_run(root, action) ? 0 : 1;
}
