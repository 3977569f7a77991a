// helmsim's subcommands. Each lives in its own file (cmd_<name>.cpp) and is listed once in the
// table of helmsim.cpp. A command gets the arguments after its name and returns the exit code.
#pragma once

using SimCommandFn = int (*)(int argc, char** argv);

struct SimCommand {
    const char* name;
    const char* usage;  // arguments, shown by "helmsim help"
    const char* help;   // one line
    SimCommandFn run;
};

int cmd_root(int argc, char** argv);
int cmd_run(int argc, char** argv);
int cmd_record(int argc, char** argv);
int cmd_replay(int argc, char** argv);
int cmd_console(int argc, char** argv);
int cmd_shot(int argc, char** argv);
int cmd_key(int argc, char** argv);
int cmd_touch(int argc, char** argv);
int cmd_candump(int argc, char** argv);
int cmd_canplay(int argc, char** argv);
int cmd_cansend(int argc, char** argv);
int cmd_canfault(int argc, char** argv);
int cmd_fault(int argc, char** argv);
int cmd_node(int argc, char** argv);
int cmd_view(int argc, char** argv);
int cmd_ioboard(int argc, char** argv);
int cmd_firmware(int argc, char** argv);
int cmd_peers(int argc, char** argv);
int cmd_tour(int argc, char** argv);
