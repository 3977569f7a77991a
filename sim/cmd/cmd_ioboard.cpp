// helmsim ioboard DIR COMMAND...: one control line to the simulated I/O board of a running
// "helmsim run DIR": a fault, a scenario value or "status".
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/board/ioboard_sim.h"
#include "sim/board/ioboard_sim_peer.h"
#include "sim/cmd/commands.h"
#include "sim/sim_util.h"

namespace {

// One text for both uses: on standard output when help is asked for, on standard error after too
// few arguments.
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

// Matches whole words only, so a control line that merely contains help is not caught.
bool is_help(const char* word) {
    return std::strcmp(word, "help") == 0 || std::strcmp(word, "--help") == 0 ||
           std::strcmp(word, "-h") == 0;
}

}  // namespace

// Joins the words after DIR into one control line, sends it to the board's socket and prints the
// answer. Returns 0 when the answer begins with ok, 1 for any other answer and 2 when the command
// is missing.
int cmd_ioboard(int argc, char** argv) {
    // Tested before the argument count, so that help works without DIR as well as after it.
    if ((argc >= 1 && is_help(argv[0])) || (argc >= 2 && is_help(argv[1]))) {
        std::printf("usage: helmsim ioboard DIR COMMAND\n%s", kCommands);
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: helmsim ioboard DIR COMMAND\n%s", kCommands);
        return 2;
    }
    // voltage 3 12.5 given as three words or as one quoted word makes the same line, since the
    // words are joined with single spaces.
    std::string line = argv[1];
    for (int i = 2; i < argc; ++i)
        line += std::string(" ") + argv[i];
    const std::string answer =
        ioboard_sim_send_control(ioboard_sim_socket(sim_absolute(argv[0])), line);
    std::printf("%s\n", answer.c_str());
    // rfind with position 0 can match only at the start, so this is a prefix test: ok with more
    // text after it succeeds, while ok further along in the answer does not.
    return answer.rfind("ok", 0) == 0 ? 0 : 1;
}
