/*
 * Checks a command's words against its SimUsage table and turns them into operands and options, or
 * into a help text or a refusal built from the same table. sim_args_parse looks for a help request
 * first, then sorts the words one by one, then checks the operand count. The lookups in SimArgs
 * scan the stored options in command-line order.
 */
#include "sim/sim_args.h"

#include <cstdlib>
#include <cstring>

namespace {

// strtod must consume the whole word, so "-5" and "-1.5" are numbers while "-5x" is not. An empty
// word leaves end at word and is no number.
bool is_number(const char* word) {
    char* end = nullptr;
    std::strtod(word, &end);
    return end != word && *end == '\0';
}

bool is_option(const char* word) {
    return word[0] == '-' && word[1] != '\0' && !is_number(word);
}

// Matches the whole name, with no abbreviations. The pointer leads into the usage's own table.
const SimOption* find(const SimUsage& usage, const std::string& name) {
    for (const SimOption& o : usage.options) {
        if (name == o.name) return &o;
    }
    return nullptr;
}

// The operand a command line lacks, by its place in the usage's operand list: "missing OUT".
std::string missing(const SimUsage& usage, size_t given) {
    std::vector<std::string> words;
    const char* p = usage.operands;
    while (*p != '\0') {
        const char* end = std::strchr(p, ' ');
        const size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        words.emplace_back(p, n);
        p += n;
        while (*p == ' ')
            ++p;
    }
    // Optional operands are bracketed; the required one missing is the first unbracketed word
    // past those given.
    size_t required = 0;
    // For "DIR [can0|can1] ID#DATA" with one operand given, DIR counts as 0, the bracketed word is
    // skipped and ID#DATA counts as 1, so the result is "missing ID#DATA".
    for (const std::string& w : words) {
        if (w.empty() || w[0] == '[') continue;
        if (required++ == given) return "missing " + w;
    }
    return "missing arguments";
}

}  // namespace

bool SimArgs::has(const char* name) const {
    return value(name) != nullptr;
}

// The pointer leads into options and holds only until that vector changes or goes away. A flag
// yields a pointer to "", which is why has() can test for nullptr.
const std::string* SimArgs::value(const char* name) const {
    const std::string* last = nullptr;
    for (const auto& [n, v] : options) {
        if (n == name) last = &v;
    }
    return last;
}

std::vector<std::string> SimArgs::values(const char* name) const {
    std::vector<std::string> all;
    for (const auto& [n, v] : options) {
        if (n == name) all.push_back(v);
    }
    return all;
}

SimParse sim_args_parse(const SimUsage& usage, int argc, char* const* argv, SimArgs* out) {
    *out = SimArgs{};
    // A separate first pass lets a help request win over errors in earlier words. It stops at
    // "--", after which "-h" is a plain operand. Both passes start at index 0, so argv must begin
    // after the program and command names.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            sim_args_print_usage(usage, stdout);
            return SimParse::help;
        }
        if (std::strcmp(argv[i], "--") == 0) break;
    }
    bool operands_only = false;
    for (int i = 0; i < argc; ++i) {
        const char* word = argv[i];
        // Only the first "--" is dropped; a later one is kept as an operand.
        if (!operands_only && std::strcmp(word, "--") == 0) {
            operands_only = true;
            continue;
        }
        if (operands_only || !is_option(word)) {
            out->operands.emplace_back(word);
            continue;
        }
        std::string name = word;
        std::string value;
        // The split is at the first '=', so "--fault=A=B" gives the name "--fault" and the value
        // "A=B".
        const size_t eq = name.find('=');
        const bool inline_value = eq != std::string::npos;
        if (inline_value) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const SimOption* o = find(usage, name);
        if (o == nullptr) {
            sim_args_refuse(usage, "unknown option '" + name + "'");
            return SimParse::refused;
        }
        if (o->value == nullptr && inline_value) {
            sim_args_refuse(usage, name + " takes no value");
            return SimParse::refused;
        }
        if (o->value != nullptr && !inline_value) {
            // A value may itself start with '-' (a negative number, "-" for standard input),
            // but not be another option of the command.
            if (i + 1 >= argc || find(usage, argv[i + 1]) != nullptr) {
                sim_args_refuse(usage, name + " takes " + o->value);
                return SimParse::refused;
            }
            // Advancing i here keeps the next round from taking the value for an operand.
            value = argv[++i];
        }
        // Runs before the option is stored, so has() sees only earlier occurrences.
        if (!o->repeatable && out->has(o->name)) {
            sim_args_refuse(usage, name + " given twice");
            return SimParse::refused;
        }
        out->options.emplace_back(o->name, value);
    }
    const int given = static_cast<int>(out->operands.size());
    if (given < usage.min_operands) {
        sim_args_refuse(usage, missing(usage, out->operands.size()));
        return SimParse::refused;
    }
    // A negative maximum switches this check off. Otherwise the operand at index max_operands
    // exists and is the first surplus one.
    if (usage.max_operands >= 0 && given > usage.max_operands) {
        sim_args_refuse(usage, "unexpected '" + out->operands[usage.max_operands] + "'");
        return SimParse::refused;
    }
    return SimParse::ok;
}

std::string sim_args_synopsis(const SimUsage& usage) {
    std::string s = std::string("helmsim ") + usage.command;
    if (usage.operands[0] != '\0') s += std::string(" ") + usage.operands;
    for (const SimOption& o : usage.options) {
        s += std::string(" [") + o.name;
        if (o.value != nullptr) s += std::string(" ") + o.value;
        s += "]";
        if (o.repeatable) s += "...";
    }
    return s;
}

void sim_args_print_usage(const SimUsage& usage, std::FILE* to) {
    std::fprintf(to, "usage: %s\n%s\n", sim_args_synopsis(usage).c_str(), usage.summary);
    for (const SimOption& o : usage.options) {
        std::string left = o.name;
        if (o.value != nullptr) left += std::string(" ") + o.value;
        std::fprintf(to, "  %-22s %s\n", left.c_str(), o.help);
    }
}

// Returns the exit code so that a command can refuse and return in one statement; sim_args_parse
// ignores it and reports SimParse::refused instead.
int sim_args_refuse(const SimUsage& usage, const std::string& why) {
    std::fprintf(stderr, "helmsim %s: %s\n", usage.command, why.c_str());
    sim_args_print_usage(usage, stderr);
    return 2;
}

// Anything but help gives 2, even ok, so call it only once a parse has ended otherwise.
int sim_args_exit_code(SimParse result) {
    return result == SimParse::help ? 0 : 2;
}
