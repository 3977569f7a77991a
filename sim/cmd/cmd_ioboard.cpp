// helmsim ioboard DIR COMMAND...: one control line to the simulated I/O board of a running
// "helmsim run DIR": a fault, a scenario value or "status".
#include <cstdio>
#include <string>

#include "sim/board/ioboard_sim.h"
#include "sim/board/ioboard_sim_peer.h"
#include "sim/cmd/commands.h"
#include "sim/sim_util.h"

namespace {

// One text for three uses: after the general help, for "DIR help", and after the complaint about a
// missing COMMAND. It is a plain string printed through "%s", so a percent sign in it would need
// no doubling.
constexpr const char* kCommands =
    "commands of the simulated I/O board:\n"
    "  status                   mode, application and bootloader versions, erases, programs,\n"
    "                           starts, reports\n"
    "  outputs | output-log     the eight output levels the display set; their changes as\n"
    "                           MS:OUTPUT:LEVEL\n"
    "  off | on                 cuts or restores its power; on, it starts in its bootloader,\n"
    "                           which starts the application it holds\n"
    "  app-version V            reports application version V in place of its own; with a V\n"
    "                           that differs from the display's firmware file, \"off\" then "
    "\"on\"\n"
    "                           makes the display update the board\n"
    "  hardware V               reports hardware version V\n"
    "  silent | garbage | bad-checksum | wrong-length\n"
    "                           link faults: no answers, noise between sentences, wrong\n"
    "                           checksums, an extra field in every sentence\n"
    "  erase-fail [ADDR [N]]    update faults at flash address ADDR (-1 or left out: any),\n"
    "  program-fail [ADDR [N]]  N times (0 or left out: always): the erase or the programming\n"
    "  program-mute [ADDR [N]]  is refused, goes unanswered, or is acknowledged but stores the\n"
    "  program-corrupt [ADDR [N]]  byte with its lowest bit flipped\n"
    "  clear                    ends every fault\n"
    "  battery VOLTS | voltage 1..8 VOLTS | sender 1..14 OHMS | input 1..14 VOLTS |\n"
    "  switch 1..4 0|1 | frequency HZ\n"
    "                           the values the board measures\n";

}  // namespace

// The minimum is one operand although a COMMAND is needed: DIR alone then gets past the parser and
// is answered below with the list of commands. The maximum of -1 leaves the number of words open.
const SimUsage cmd_ioboard_usage = {
    "ioboard",
    "DIR COMMAND...",
    1,
    -1,
    {},
    "a fault, value or status query for the simulated I/O board of a running DIR (helmsim "
    "ioboard DIR help lists them)"};

int cmd_ioboard(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_ioboard_usage, argc, argv, &args);
    // Has to stand before the next line, which returns for help as well as for errors; the command
    // list follows whatever the parser did for help.
    if (parsed == SimParse::help) std::printf("%s", kCommands);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    const auto& w = args.operands;
    // Answered here without contacting the board, so it works when nothing runs under DIR. Words
    // after "help" are ignored.
    if (w.size() >= 2 && w[1] == "help") {
        sim_args_print_usage(cmd_ioboard_usage, stdout);
        std::printf("%s", kCommands);
        return 0;
    }
    if (w.size() < 2) {
        std::fprintf(stderr, "helmsim ioboard: missing COMMAND\n%s", kCommands);
        return 2;
    }
    // The words are joined again with single spaces, so battery 12.6 typed as two arguments and
    // "battery 12.6" typed as one quoted argument send the same line. What the words mean is left
    // to the board's side.
    std::string line = w[1];
    for (size_t i = 2; i < w.size(); ++i)
        line += " " + w[i];
    const std::string answer =
        ioboard_sim_send_control(ioboard_sim_socket(sim_absolute(w[0])), line);
    // rfind with position 0 tests only the start of the answer, so "ok" followed by a report is a
    // success too.
    const bool ok = answer.rfind("ok", 0) == 0;
    // A success goes to standard output unchanged. A failure goes to standard error with the
    // command's name in front, and a leading "error: " (7 characters) is dropped: "error: no such
    // output" becomes "helmsim ioboard: no such output".
    std::fprintf(ok ? stdout : stderr, "%s%s\n", ok ? "" : "helmsim ioboard: ",
                 ok ? answer.c_str() : answer.c_str() + (answer.rfind("error: ", 0) == 0 ? 7 : 0));
    return ok ? 0 : 1;
}
