// helmsim ioboard DIR COMMAND...: one control line to the simulated I/O board of a running
// "helmsim run DIR": a fault, a scenario value or "status".
#include <cstdio>
#include <string>

#include "sim/commands.h"
#include "sim/ioboard_sim.h"
#include "sim/ioboard_sim_peer.h"
#include "sim/sim_util.h"

int cmd_ioboard(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: helmsim ioboard DIR COMMAND\n"
            "  status | clear | off | on | silent | garbage | bad-checksum | wrong-length\n"
            "  erase-fail ADDR [N] | program-fail ADDR [N] | program-mute ADDR [N]\n"
            "  program-corrupt ADDR [N] | app-version V | hardware V\n"
            "  battery VOLTS | voltage 1..8 VOLTS | sender 1..14 OHMS\n"
            "  input 1..14 VOLTS | switch 1..4 0|1 | frequency HZ\n");
        return 2;
    }
    std::string line = argv[1];
    for (int i = 2; i < argc; ++i)
        line += std::string(" ") + argv[i];
    const std::string answer =
        ioboard_sim_send_control(ioboard_sim_socket(sim_absolute(argv[0])), line);
    std::printf("%s\n", answer.c_str());
    return answer.rfind("ok", 0) == 0 ? 0 : 1;
}
