// The command lines of helmsim's commands: each command describes its operands and options in
// one table (SimUsage), and the same table prints its --help, refuses what it does not know and
// lists it in "helmsim help", so that an option added to a command is known everywhere at once.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

struct SimOption {
    const char* name;   // "--seconds"
    const char* value;  // what the value is ("N", "NAME|FILE"), or nullptr for a flag
    const char* help;   // one line
    bool repeatable = false;
};

struct SimUsage {
    const char* command;   // "run"
    const char* operands;  // as shown: "DIR OUT", "DIR [can0|can1] ID#DATA"
    int min_operands;
    int max_operands;  // -1: any number (the words of a command for a peer)
    std::span<const SimOption> options;
    const char* summary;  // one line
};

struct SimArgs {
    std::vector<std::string> operands;
    // Options in the order given, with their values ("" for a flag).
    std::vector<std::pair<std::string, std::string>> options;

    bool has(const char* name) const;
    // The value given last, or nullptr.
    const std::string* value(const char* name) const;
    std::vector<std::string> values(const char* name) const;
};

enum class SimParse { ok, help, refused };

// Parses a command's arguments by its table. "--help" or "-h" anywhere prints the usage on
// standard output (help); an unknown option, an option without its value, a flag given a
// value, an option given twice that is not repeatable, or too few or too many operands prints
// why and the usage on standard error (refused). A word that starts with '-' is an option,
// except "-" itself (standard input) and negative numbers; after "--" every word is an operand.
// Options take their value as the next word or after '=' ("--seconds=5").
SimParse sim_args_parse(const SimUsage& usage, int argc, char* const* argv, SimArgs* out);

// "helmsim run DIR [--seconds N] [--boat NAME|FILE] [--fault GROUP:CODE]... [--no-ioboard]"
std::string sim_args_synopsis(const SimUsage& usage);
// The synopsis, the summary and one line per option.
void sim_args_print_usage(const SimUsage& usage, std::FILE* to);
// "helmsim COMMAND: WHY" and the usage on standard error; returns 2, the exit code of a
// command line helmsim does not take.
int sim_args_refuse(const SimUsage& usage, const std::string& why);
// The exit code of a parse that did not end in ok: 0 after --help, 2 when refused.
int sim_args_exit_code(SimParse result);
