// helmsim: makes a device root, runs helmdisplay under it with simulated peers, and pokes and
// watches the simulated devices.
#include <cstdio>
#include <cstring>

#include "sim/cmd/commands.h"

namespace {

int cmd_help(int, char**);

constexpr SimCommand kCommands[] = {
    {"root",
     "DIR [--product 0|256] [--unit N] [--kernel-release TEXT] [--rootfs N] [--bootloader TEXT] "
     "[--language N] [--start-page N]",
     "create a complete device root", cmd_root},
    {"run", "DIR [--seconds N] [--boat NAME|FILE] [--fault GROUP:CODE]... [--no-ioboard]",
     "run helmdisplay under DIR with the simulated peers", cmd_run},
    {"record", "DIR OUT [--seconds N] [--boat NAME|FILE] [--fault GROUP:CODE]...",
     "helmsim run, writing every bus frame, key and I/O board byte with its time to OUT",
     cmd_record},
    {"replay", "DIR IN [--seconds N]",
     "a fresh display under DIR with the recording IN standing for its boat, board and keys",
     cmd_replay},
    {"console", "DIR LINE", "send one line to the display's serial console, print the answer",
     cmd_console},
    {"shot", "DIR FILE.png", "writes the visible panel of the device root DIR as a PNG", cmd_shot},
    {"key", "DIR N down|up|tap|hold MS",
     "presses, releases, taps or holds front key N (1..5, left to right)", cmd_key},
    {"touch", "DIR X Y down|up|tap|hold MS",
     "sets a finger down at panel pixel X Y (or moves it there), lifts, taps or holds it",
     cmd_touch},
    {"candump", "DIR [can0|can1] [--count N] [--seconds S] [--format candump|messages]",
     "prints every frame on the simulated bus as a candump log line, or every message as an "
     "NMEA 2000 message line",
     cmd_candump},
    {"canplay", "DIR FILE [--fast] [can0|can1]",
     "replays a candump log, a SocketCAN pcap, gateway frame lines or NMEA 2000 message lines "
     "onto the bus, every frame to every node",
     cmd_canplay},
    {"cansend", "DIR [can0|can1] ID#DATA", "sends one frame onto the bus", cmd_cansend},
    {"canfault", "DIR busoff|unplug|restore [can0|can1] [NODE]",
     "bus off or unplugs a node's controller (the display unless NODE), or restores it",
     cmd_canfault},
    {"fault", "DIR GROUP CODE on|off|once",
     "the simulated engine module starts or stops reporting a fault code, or reports it once",
     cmd_fault},
    {"node", "DIR WORDS...",
     "a command for the simulated nodes, such as \"backlight 55\" for the second display",
     cmd_node},
    {"view", "DIR [--scale 1..8] [--seconds S]",
     "a window on the panel of DIR; keys 1-5 or F1-F5 press the front keys", cmd_view},
    {"ioboard", "DIR COMMAND",
     "a fault, value or status query for the simulated I/O board of a running DIR (helmsim "
     "ioboard DIR help lists them)",
     cmd_ioboard},
    {"firmware", "OUT.bin [--version N] [--code BYTES]", "writes a valid I/O board firmware image",
     cmd_firmware},
    {"peers", "[--can IFACE] [--serial DEVICE] [--boat NAME|FILE] [--product 0|256] [--seconds S]",
     "a boat's nodes on a SocketCAN interface and its I/O board on a serial line, no root",
     cmd_peers},
    {"tour", "DIR OUTDIR",
     "walks the running display through the pages its keys reach, one PNG per page id", cmd_tour},
    {"help", "", "this list", cmd_help},
};

int cmd_help(int, char**) {
    std::printf("usage: helmsim COMMAND ARGS\n\n");
    for (const SimCommand& c : kCommands) {
        std::printf("  helmsim %s %s\n      %s\n", c.name, c.usage, c.help);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        cmd_help(0, nullptr);
        return 2;
    }
    for (const SimCommand& c : kCommands) {
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "helmsim: unknown command '%s' (helmsim help lists them)\n", argv[1]);
    return 2;
}
