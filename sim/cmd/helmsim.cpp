// helmsim: makes a device root, runs helmdisplay under it with simulated peers, and pokes and
// watches the simulated devices.
#include <cstdio>
#include <cstring>

#include "sim/cmd/commands.h"

namespace {

// The row order is the order in which list prints the commands. The name typed on the command line
// is the one in the usage, so a row needs no name of its own.
constexpr SimCommand kCommands[] = {
    {&cmd_root_usage, cmd_root},         {&cmd_run_usage, cmd_run},
    {&cmd_record_usage, cmd_record},     {&cmd_replay_usage, cmd_replay},
    {&cmd_console_usage, cmd_console},   {&cmd_shot_usage, cmd_shot},
    {&cmd_key_usage, cmd_key},           {&cmd_touch_usage, cmd_touch},
    {&cmd_candump_usage, cmd_candump},   {&cmd_canplay_usage, cmd_canplay},
    {&cmd_cansend_usage, cmd_cansend},   {&cmd_canfault_usage, cmd_canfault},
    {&cmd_fault_usage, cmd_fault},       {&cmd_node_usage, cmd_node},
    {&cmd_view_usage, cmd_view},         {&cmd_ioboard_usage, cmd_ioboard},
    {&cmd_firmware_usage, cmd_firmware}, {&cmd_peers_usage, cmd_peers},
    {&cmd_tour_usage, cmd_tour},         {&cmd_convert_usage, cmd_convert},
    {&cmd_nodes_usage, cmd_nodes},       {&cmd_live_usage, cmd_live},
};

// Matches the whole name, with no abbreviations; null when no row has it.
const SimCommand* find(const char* name) {
    for (const SimCommand& c : kCommands) {
        if (std::strcmp(name, c.usage->command) == 0) return &c;
    }
    return nullptr;
}

// The caller picks the stream: stdout when help was asked for, stderr when the command is missing.
void list(std::FILE* to) {
    std::fprintf(to,
                 "usage: helmsim COMMAND ARGS (helmsim help COMMAND, or COMMAND --help, "
                 "for one command)\n\n");
    for (const SimCommand& c : kCommands) {
        std::fprintf(to, "  %s\n      %s\n", sim_args_synopsis(*c.usage).c_str(), c.usage->summary);
    }
    std::fprintf(to, "  helmsim help [COMMAND]\n      this list, or one command's options\n");
}

// Tested by main before the table is searched, so these three words can never name a command.
bool is_help(const char* word) {
    return std::strcmp(word, "help") == 0 || std::strcmp(word, "--help") == 0 ||
           std::strcmp(word, "-h") == 0;
}

}  // namespace

// Returns 2 when the command line names no known command, 0 after printing help, and otherwise the
// command's own exit code.
int main(int argc, char** argv) {
    if (argc < 2) {
        list(stderr);
        return 2;
    }
    if (is_help(argv[1])) {
        if (argc == 2) {
            list(stdout);
            return 0;
        }
        const SimCommand* c = find(argv[2]);
        if (c == nullptr || argc > 3) {
            std::fprintf(stderr, "helmsim: no command '%s' (helmsim help lists them)\n", argv[2]);
            return 2;
        }
        sim_args_print_usage(*c->usage, stdout);
        return 0;
    }
    // Drops the program and command names: "helmsim key DIR 3 down" has argc 5, and the command
    // gets argc 3 with DIR as argv[0].
    if (const SimCommand* c = find(argv[1])) return c->run(argc - 2, argv + 2);
    std::fprintf(stderr, "helmsim: unknown command '%s' (helmsim help lists them)\n", argv[1]);
    return 2;
}
