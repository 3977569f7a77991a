// helmsim console DIR LINE: one line to the display's serial console, and its answer.
#include <cstdio>
#include <string>

#include "sim/cmd/commands.h"
#include "sim/cmd/console_service.h"
#include "sim/sim_util.h"

// LINE must be one argument, so a line with spaces has to be quoted in the shell.
int cmd_console(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: helmsim console DIR LINE\n");
        return 2;
    }
    const std::string root = sim_absolute(argv[0]);
    std::string answer;
    if (!console_service_exchange(root, argv[1], &answer)) {
        std::fprintf(stderr, "helmsim console: no display is running under %s (helmsim run)\n",
                     root.c_str());
        return 1;
    }
    // Drops the carriage returns and keeps the line feeds, so an answer with CR LF line ends
    // prints with plain ones. Nothing is added at the end.
    std::string clean;
    for (char c : answer) {
        if (c != '\r') clean += c;
    }
    std::fputs(clean.c_str(), stdout);
    return 0;
}
