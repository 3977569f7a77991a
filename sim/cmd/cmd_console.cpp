// helmsim console DIR LINE: one line to the display's serial console, and its answer.
#include <cstdio>
#include <string>

#include "sim/cmd/commands.h"
#include "sim/cmd/console_service.h"
#include "sim/sim_util.h"

// The -1 leaves the number of operands open, so the console line needs no quotes.
const SimUsage cmd_console_usage = {
    "console",
    "DIR LINE",
    2,
    -1,
    {},
    "send one line to the display's serial console (the words after DIR), print the answer"};

int cmd_console(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_console_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    const std::string root = sim_absolute(args.operands[0]);
    std::string line;
    // The shell has split the line into words; they are joined again with single spaces, so longer
    // gaps survive only inside quotes.
    for (size_t i = 1; i < args.operands.size(); ++i)
        line += (i > 1 ? " " : "") + args.operands[i];
    std::string answer;
    if (!console_service_exchange(root, line, &answer)) {
        std::fprintf(stderr, "helmsim console: no display is running under %s (helmsim run)\n",
                     root.c_str());
        return 1;
    }
    std::string clean;
    // Carriage returns are dropped so that the answer's line ends suit a terminal or a pipe; the
    // rest is printed as it came, with no newline added.
    for (char c : answer) {
        if (c != '\r') clean += c;
    }
    std::fputs(clean.c_str(), stdout);
    return 0;
}
