// helmsim live DIR VALUE... [--every S] [--count N] [--csv FILE]: the chosen live values of the
// running display, asked of its console every S seconds: a line per sample on standard output
// and, with --csv, a row per sample in FILE, for a report. A VALUE is a live record's name or id
// with its instance after a colon (engine_speed, engine_speed:1, 28). Until Ctrl-C, N samples,
// or the display's end.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "live/live.h"
#include "live/live_names.h"
#include "sim/cmd/commands.h"
#include "sim/cmd/console_service.h"
#include "sim/sim_util.h"

namespace {

constexpr SimOption kOptions[] = {
    {"--every", "S", "a sample every S seconds (default 1), such as 0.5"},
    {"--count", "N", "stop after N samples"},
    {"--csv", "FILE", "also write each sample as a row of FILE: time, seconds, the values"},
};

// A volatile sig_atomic_t is what a signal handler may set portably; the sampling loop and its
// waits poll it.
volatile sig_atomic_t g_stop = 0;
void on_stop(int) {
    g_stop = 1;
}

// One requested value, worked out once from its word. The id and instance make the question and
// pick out the answer; the label and unit are for the output. The unit is empty for a record that
// has no name.
struct Value {
    int32_t id;
    int32_t instance;
    std::string label;  // "engine_speed:0"
    std::string unit;
};

// NAME, ID, NAME:INSTANCE or ID:INSTANCE.
bool parse_value(const std::string& word, Value* out) {
    // Without a colon find gives npos, so substr takes the whole word and the instance stays 0.
    // "engine_speed:1" splits into "engine_speed" and 1.
    const size_t colon = word.find(':');
    const std::string what = word.substr(0, colon);
    uint32_t instance = 0;
    if (colon != std::string::npos && (!sim_parse_u32(word.substr(colon + 1).c_str(), &instance) ||
                                       instance >= LIVE_INSTANCE_COUNT)) {
        return false;
    }
    // A name is tried first; the word is read as a number only when no record has that name.
    int32_t id = live_id_named(what.c_str());
    uint32_t number = 0;
    if (id < 0 && sim_parse_u32(what.c_str(), &number) && number < LIVE_PARAMETER_COUNT)
        id = static_cast<int32_t>(number);
    if (id < 0) return false;
    // An id in range may have no name: it is still accepted and labelled "spare:INSTANCE". *out is
    // written only from here on, after the last check, so a refused word leaves it untouched.
    const LiveName* n = live_name_of(id);
    out->id = id;
    out->instance = static_cast<int32_t>(instance);
    out->label = std::string(n != nullptr ? n->name : "spare") + ":" + std::to_string(instance);
    out->unit = n != nullptr ? n->unit : "";
    return true;
}

// The console's answer for a record: its value when valid.
struct Reading {
    bool answered = false;
    bool valid = false;
    double value = 0;
};

// Returns an unanswered Reading when the line is malformed or belongs to another record, so the
// caller can try each line in turn.
Reading read_answer(const std::string& line, const Value& v) {
    Reading r;
    int id = -1, instance = -1, valid = 0;
    char name[64];
    double value = 0;
    // All five fields must convert. The name is read only to step over it, at most 63 characters
    // plus the terminator; id and instance decide the match. "live 28 1 NAME valid 1 value 3.5"
    // answers id 28, instance 1, with 3.5.
    if (std::sscanf(line.c_str(), "live %d %d %63s valid %d value %lf", &id, &instance, name,
                    &valid, &value) != 5 ||
        id != v.id || instance != v.instance) {
        return r;
    }
    r.answered = true;
    // %lf also accepts "nan" and "inf", so such a value counts as not valid even if the console
    // marks it valid.
    r.valid = valid != 0 && std::isfinite(value);
    r.value = value;
    return r;
}

std::string number_text(const Value& v, double x) {
    char buf[48];
    // A bus address is shown as two hex digits: 35 becomes 0x23.
    if (v.unit == "address") {
        std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(x) & 0xFF);
    } else {
        // %g keeps six significant digits, so 1234567 is shown as 1.23457e+06.
        std::snprintf(buf, sizeof buf, "%g", x);
    }
    return buf;
}

std::string utc_now() {
    const auto now = std::chrono::system_clock::now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Whole seconds go through gmtime_r and the rest becomes the fraction: 1500 ms gives second 1
    // and ".500".
    const time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm t {};
    gmtime_r(&seconds, &t);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(ms % 1000));
    return buf;
}

}  // namespace

const SimUsage cmd_live_usage = {
    "live",
    "DIR VALUE...",
    2,
    -1,
    kOptions,
    "samples live values of the running display by name or id (engine_speed, sog, depth:0, "
    "28) every S seconds, each with its unit and validity, optionally into a CSV file"};

int cmd_live(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_live_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    const std::string root = sim_absolute(args.operands[0]);
    // Every word is checked before the CSV file is opened, so a mistyped value doesn't empty an
    // earlier report. Operand 0 is DIR.
    std::vector<Value> values;
    for (size_t i = 1; i < args.operands.size(); ++i) {
        Value v;
        if (!parse_value(args.operands[i], &v)) {
            return sim_args_refuse(cmd_live_usage,
                                   "'" + args.operands[i] +
                                       "' is no live value: a name such as engine_speed, sog "
                                       "or depth, or an id 0..102, with :INSTANCE 0..3 after it");
        }
        values.push_back(v);
    }
    double every = 1.0;
    // 0 means no limit within this function, which is why --count 0 is refused below.
    uint32_t count = 0;
    if (const std::string* v = args.value("--every")) {
        if (!sim_parse_seconds(v->c_str(), &every))
            return sim_args_refuse(cmd_live_usage, "--every takes seconds above 0, such as 0.5");
    }
    if (const std::string* v = args.value("--count")) {
        if (!sim_parse_u32(v->c_str(), &count) || count == 0)
            return sim_args_refuse(cmd_live_usage, "--count takes a number of samples above 0");
    }
    std::FILE* csv = nullptr;
    if (const std::string* file = args.value("--csv")) {
        // A directory is turned into the same null as a failed open, so both end in one message.
        // "w" empties an existing file.
        csv = sim_is_dir(*file) ? nullptr : std::fopen(file->c_str(), "w");
        if (csv == nullptr) {
            std::fprintf(stderr, "helmsim live: cannot write %s\n", file->c_str());
            return 2;
        }
        // The header's columns follow the order of values, and so does each row below. A unit
        // stands in brackets after its label and is left out when empty.
        std::fprintf(csv, "time,seconds");
        for (const Value& v : values)
            std::fprintf(csv, ",%s%s%s%s", v.label.c_str(), v.unit.empty() ? "" : " (",
                         v.unit.c_str(), v.unit.empty() ? "" : ")");
        std::fprintf(csv, "\n");
    }
    std::vector<std::string> questions;
    for (const Value& v : values)
        questions.push_back("live " + std::to_string(v.id) + " " + std::to_string(v.instance));
    // From here a signal only sets the flag, so Ctrl-C leaves the loop, the file is closed and the
    // command ends with 0.
    signal(SIGINT, on_stop);
    signal(SIGTERM, on_stop);
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    uint32_t samples = 0;
    bool gone = false;
    while (g_stop == 0 && (count == 0 || samples < count)) {
        // Due times are counted from the start, not from the last sample, so the time spent asking
        // doesn't add up: with --every 0.5, sample 0 is due at once and sample 3 at 1.5 s. After a
        // slow answer, overdue samples follow without a wait until the schedule is caught up.
        const auto due = start + std::chrono::duration_cast<clock::duration>(
                                     std::chrono::duration<double>(every * samples));
        // sleep_for may sleep on after a signal, so the wait is cut into naps of at most 100 ms
        // with the flag tested between them.
        while (g_stop == 0 && clock::now() < due)
            std::this_thread::sleep_for(
                std::min<clock::duration>(due - clock::now(), std::chrono::milliseconds(100)));
        if (g_stop != 0) break;
        // Both times are taken before the question is sent. The UTC time is from the system clock,
        // which may be set while this runs; the elapsed seconds are from the steady clock, which
        // never goes back.
        const std::string when = utc_now();
        const double at = std::chrono::duration<double>(clock::now() - start).count();
        std::vector<std::string> answers;
        if (!console_service_ask(root, questions, "live ", questions.size(), &answers)) {
            gone = true;
            break;
        }
        std::string line = when;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", at);
        std::string row = when + "," + seconds;
        for (const Value& v : values) {
            // Fresh for each value, and matched by id and instance, so the order of the answers
            // doesn't matter and a missing one can't take over its neighbour's reading.
            Reading r;
            for (const std::string& a : answers) {
                r = read_answer(a, v);
                if (r.answered) break;
            }
            // "---" as the display shows a value that is not valid; "?" for no answer.
            const std::string shown = !r.answered ? "?"
                                      : !r.valid  ? "---"
                                                  : number_text(v, r.value);
            // The unit is added only behind a real number; an address already shows what it is by
            // its hex form.
            line += "  " + v.label + " " + shown +
                    (r.valid && !v.unit.empty() && v.unit != "address" ? " " + v.unit : "");
            // An invalid and a missing reading both leave the cell empty, but the comma stays, so
            // later cells keep their columns.
            row += "," + (r.valid ? number_text(v, r.value) : std::string());
        }
        std::printf("%s\n", line.c_str());
        // Flushed per sample, as is the file below, so a pipe or a reader of the report sees each
        // one as it is taken.
        std::fflush(stdout);
        if (csv != nullptr) {
            std::fprintf(csv, "%s\n", row.c_str());
            std::fflush(csv);
        }
        ++samples;
    }
    // Closed before the test below, so the samples taken until the display went are kept in the
    // file.
    if (csv != nullptr) std::fclose(csv);
    if (gone) {
        std::fprintf(stderr, "helmsim live: no display is running under %s (after %u samples)\n",
                     root.c_str(), samples);
        return 1;
    }
    return 0;
}
