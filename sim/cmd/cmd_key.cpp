// helmsim key DIR N down|up|tap|hold MS: works front key N (1..5) of the device root DIR
// through its GPIO line's value file. A tap or a hold returns once the display has seen the
// release.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/identity.h"
#include "sim/cmd/commands.h"
#include "sim/panel/key_action.h"
#include "sim/sim_util.h"

const SimUsage cmd_key_usage = {
    "key", "DIR N down|up|tap|hold MS",
    3,     4,
    {},    "presses, releases, taps or holds front key N (1..5, left to right) of the keypad unit"};

int cmd_key(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_key_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    std::vector<char*> words;
    for (size_t i = 1; i < args.operands.size(); ++i)
        words.push_back(args.operands[i].data());
    KeyAction action;
    if (!key_action_parse(static_cast<int>(words.size()), words.data(), &action)) {
        return sim_args_refuse(cmd_key_usage,
                               "N is 1..5, then down, up, tap or hold MS (0..60000)");
    }
    const std::string root = sim_absolute(args.operands[0]);
    if (sim_root_product(root) == PRODUCT_ID_TOUCH) {
        std::fprintf(stderr, "helmsim key: %s is a touch unit (product %u): it has no front keys\n",
                     root.c_str(), PRODUCT_ID_TOUCH);
        return 1;
    }
    return key_action_run(root, action) ? 0 : 1;
}
