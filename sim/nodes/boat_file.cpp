// Boat files: "key = value" lines, a section per tank sender ("[tank NAME]"), one for the I/O
// board's sensors ("[ioboard]") and one for what happens when ("[timeline]", lines "SECONDS =
// COMMAND"). '#' starts a comment. Every mistake is reported with its line, and a boat is
// either read whole or not at all: a field engineer's typo must not quietly become a default.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "sim/nodes/boat_builtin.h"
#include "sim/nodes/boats.h"
#include "sim/sim_util.h"

namespace {

// A boat file is a page of text; anything near this size is not one.
constexpr size_t kMaxBoatFile = 1u << 20;

// Carriage return counts as a blank here, so a file with CRLF line ends reads the same: getline
// takes off only the '\n'. A string of nothing but blanks becomes the empty string, which the
// callers test for.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Splits at runs of white space, so there are no empty words; a blank string gives an empty list.
std::vector<std::string> words_of(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;)
        w.push_back(x);
    return w;
}

// The whole string has to be one number from lo to hi, both included: "12.5" passes, "12.5 V" does
// not, because strtod then stops before the end. *out is written only on success.
bool number(const std::string& s, double lo, double hi, double* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    // The isfinite test is needed for "nan", which strtod accepts and which would pass both range
    // comparisons, as each of them is false for it. A value too large for a double shows in errno.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Base 10 whatever the leading zeros, so "010" is 10. The first character must be a digit or '-',
// which keeps out the blanks and the '+' that strtol would skip. A lone "-" fails because strtol
// then consumes nothing and end stays on it.
bool whole(const std::string& s, long lo, long hi, long* out) {
    if (s.empty() || (s[0] != '-' && (s[0] < '0' || s[0] > '9'))) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Only these four spellings count, in lower case; on anything else *out keeps its value.
bool yes_no(const std::string& s, bool* out) {
    if (s == "yes" || s == "on") {
        *out = true;
    } else if (s == "no" || s == "off") {
        *out = false;
    } else {
        return false;
    }
    return true;
}

// A list of up to N numbers, the rest 0.
template <size_t N>
bool numbers(const std::string& s, double lo, double hi, std::array<float, N>* out) {
    // The array's size is the limit on the count: "12 24" for eight places gives 12, 24 and six
    // zeros, while nine words fail. A bad word in the middle leaves *out partly filled, which does
    // no harm to a caller that drops the boat on failure.
    const std::vector<std::string> w = words_of(s);
    if (w.empty() || w.size() > N) return false;
    out->fill(0.0f);
    for (size_t i = 0; i < w.size(); ++i) {
        double v;
        if (!number(w[i], lo, hi, &v)) return false;
        (*out)[i] = static_cast<float>(v);
    }
    return true;
}

// Where the reader stands in the file; it decides which function gets the next "key = value" line.
enum class Section { boat, tank, ioboard, timeline };

// Reads a boat one line at a time and keeps what has to be remembered between lines. It starts in
// the boat section and no header leads back there, so the boat's own keys must come before the
// first "[...]" line. The boat belongs to the caller and must outlive the reader.
struct Reader {
    BoatScenario* boat = nullptr;
    Section section = Section::boat;
    std::set<std::string> seen;  // keys of the current section
    std::set<std::string> tank_names;
    std::string error;  // what is wrong with the current line
    int line_number = 0;

    // Returns false so that a caller can set the message and give up in one return statement. The
    // file name and line number are put in front by boat_parse.
    bool fail(const std::string& why) {
        error = why;
        return false;
    }

    // Keys from before the first section header. Each value is checked before it is stored, and a
    // key that is not given leaves the default of BoatScenario.
    bool boat_key(const std::string& key, const std::string& value) {
        double v;
        long n;
        if (key == "name") {
            if (value.empty()) return fail("name takes a word");
            boat->name = value;
        } else if (key == "description") {
            boat->description = value;
        } else if (key == "engines") {
            if (!whole(value, 1, 4, &n)) return fail("engines takes 1 to 4");
            boat->engines = static_cast<int>(n);
        } else if (key == "running") {
            if (!yes_no(value, &boat->running)) return fail("running takes yes or no");
        } else if (key == "generation") {
            if (!whole(value, 1, 2, &n)) return fail("generation takes 1 or 2");
            boat->generation = static_cast<int>(n);
        } else if (key == "rpm") {
            if (!number(value, 0, 16000, &v)) return fail("rpm takes 0 to 16000");
            boat->rpm = v;
        } else if (key == "knots") {
            if (!number(value, 0, 150, &v)) return fail("knots takes 0 to 150");
            boat->knots = v;
        } else if (key == "fuel_rate") {
            if (!number(value, 0, 1000, &v)) return fail("fuel_rate takes 0 to 1000 (L/h)");
            boat->fuel_rate = v;
        } else if (key == "depth") {
            if (!number(value, 0, 10000, &v)) return fail("depth takes 0 to 10000 (m)");
            boat->depth = v;
        } else if (key == "throttle") {
            // Compared as text, since just these two spellings are allowed; what is kept is only
            // which of the two it was.
            if (value != "65287" && value != "65288") return fail("throttle takes 65287 or 65288");
            boat->throttle_65288 = value == "65288";
        } else if (key == "absent") {
            boat->absent = words_of(value);
            // The names cannot be judged yet, because no nodes exist while the file is read. The
            // line is kept so that boat_check can still point to it when a name turns out to be
            // wrong.
            boat->absent_line = line_number;
            if (boat->absent.empty()) return fail("absent takes the names of nodes");
        } else {
            return fail("unknown key '" + key +
                        "' (name, description, engines, running, generation, rpm, knots, "
                        "fuel_rate, depth, throttle, absent)");
        }
        return true;
    }

    bool tank_key(const std::string& key, const std::string& value) {
        // There is a last tank whenever this runs: section_line switches to the tank section only
        // after it has added one.
        BoatTank& t = boat->tanks.back();
        double v;
        long n;
        if (key == "type") {
            if (value != "fuel" && value != "oil") return fail("type takes fuel or oil");
            t.type = value == "fuel" ? 0 : 4;
        } else if (key == "instance") {
            if (!whole(value, 0, 15, &n)) return fail("instance takes 0 to 15");
            t.instance = static_cast<uint8_t>(n);
        } else if (key == "level") {
            if (!number(value, 0, 100, &v)) return fail("level takes a percentage, 0 to 100");
            t.percent = v;
        } else if (key == "capacity") {
            if (!number(value, 0, 400000000, &v)) return fail("capacity takes litres");
            // Litres become tenths of a litre, so 250.5 is stored as 2505. The upper limit of
            // 400000000 L gives 4000000000, which still fits the 32 unsigned bits of capacity.
            t.capacity = static_cast<uint32_t>(std::lround(v * 10));
        } else {
            return fail("unknown key '" + key + "' in a tank (type, instance, level, capacity)");
        }
        return true;
    }

    // Sets the state the board's sensors start with; lines of the timeline may change it later.
    // The lists go through numbers(), so a short list sets the remaining places to 0.
    bool ioboard_key(const std::string& key, const std::string& value) {
        SimBoardScenario& b = boat->ioboard;
        double v;
        if (key == "battery") {
            if (!number(value, 0, 60, &v)) return fail("battery takes 0 to 60 (V)");
            b.battery = static_cast<float>(v);
        } else if (key == "voltages") {
            if (!numbers(value, 0, 60, &b.voltages)) return fail("voltages takes 1 to 8 volts");
        } else if (key == "senders") {
            if (!numbers(value, 0, 100000, &b.senders)) return fail("senders takes 1 to 14 ohms");
        } else if (key == "inputs") {
            if (!numbers(value, 0, 60, &b.inputs)) return fail("inputs takes 1 to 14 volts");
        } else if (key == "switches") {
            const std::vector<std::string> w = words_of(value);
            if (w.empty() || w.size() > b.switches.size())
                return fail("switches takes 1 to 4 of on and off");
            // Cleared first so that a short list means "off" for the rest: "on" alone switches on
            // the first and leaves the others off.
            b.switches.fill(false);
            for (size_t i = 0; i < w.size(); ++i) {
                if (!yes_no(w[i], &b.switches[i])) return fail("switches takes on or off");
            }
        } else if (key == "frequency") {
            if (!number(value, 0, 100000, &v)) return fail("frequency takes 0 to 100000 (Hz)");
            b.frequency = static_cast<float>(v);
        } else {
            return fail("unknown key '" + key +
                        "' in [ioboard] (battery, voltages, senders, inputs, switches, "
                        "frequency)");
        }
        return true;
    }

    // Here the key is a time and not a name. Up to seven days are allowed, which is 604800000 ms
    // and fits at_ms; "2.5" becomes 2500. Whether the command itself makes sense is left to
    // boat_check, which tries it out.
    bool timeline_line(const std::string& key, const std::string& value, int line) {
        double seconds;
        if (!number(key, 0, 86400 * 7, &seconds))
            return fail("a timeline line is SECONDS = COMMAND, not '" + key + "'");
        BoatEvent e{static_cast<uint32_t>(std::lround(seconds * 1000)), words_of(value), line};
        // An event has at least one word from here on: boat_check and the timeline's thread read
        // words[0] without looking.
        if (e.words.empty()) return fail("a timeline line needs a command after '='");
        if (e.words[0] == "ioboard" && e.words.size() < 2)
            return fail("ioboard takes a control line, such as 'ioboard battery 12.2'");
        boat->timeline.push_back(std::move(e));
        return true;
    }

    bool section_line(const std::string& text) {
        if (text.back() != ']') return fail("a section is written [NAME]");
        // The text starts with '[' and ends with ']', so it has at least two characters and the
        // length cannot wrap below zero. "[]" gives no words and ends up as an unknown section.
        const std::vector<std::string> w = words_of(text.substr(1, text.size() - 2));
        // Keys must be unique within a section, not within the file: every tank may have a "level"
        // of its own.
        seen.clear();
        if (w.size() == 2 && w[0] == "tank") {
            if (!tank_names.insert(w[1]).second) return fail("tank " + w[1] + " given twice");
            if (w[1].size() > 15) return fail("a tank's name has at most 15 characters");
            if (boat->tanks.size() == 16) return fail("a boat has at most 16 tank senders");
            // A tank without keys is a fuel tank, half full, of 100 L (1000 tenths). Its instance
            // is the number of tanks before it, so the first gets 0 and the sixteenth 15, the
            // highest that the "instance" key allows.
            boat->tanks.push_back(
                {w[1], 0, static_cast<uint8_t>(boat->tanks.size()), 50, 1000, line_number});
            section = Section::tank;
        } else if (w.size() == 1 && w[0] == "ioboard") {
            section = Section::ioboard;
        } else if (w.size() == 1 && w[0] == "timeline") {
            section = Section::timeline;
        } else {
            return fail("unknown section '" + text + "' ([tank NAME], [ioboard], [timeline])");
        }
        return true;
    }

    // Takes one line of the file; true also for a line with nothing on it. After a false, error
    // holds the reason and the rest of the file is not read.
    bool line(const std::string& raw, int number) {
        line_number = number;
        // Without a '#', find gives npos and substr keeps the whole line. The cut comes before
        // everything else, so no value can contain a '#'.
        const std::string text = trim(raw.substr(0, raw.find('#')));
        if (text.empty()) return true;
        if (text[0] == '[') return section_line(text);
        // The first '=' divides the line; any further ones belong to the value.
        const size_t eq = text.find('=');
        if (eq == std::string::npos) return fail("expected KEY = VALUE, not '" + text + "'");
        const std::string key = trim(text.substr(0, eq));
        const std::string value = trim(text.substr(eq + 1));
        if (key.empty()) return fail("a key before '='");
        // Must come before the test for repeated keys: two timeline lines may have the same time,
        // and both are to be carried out.
        if (section == Section::timeline) return timeline_line(key, value, number);
        if (!seen.insert(key).second) return fail(key + " given twice");
        switch (section) {
            case Section::boat:
                return boat_key(key, value);
            case Section::tank:
                return tank_key(key, value);
            case Section::ioboard:
                return ioboard_key(key, value);
            // Already dealt with above; listed so that the switch names every section.
            case Section::timeline:
                break;
        }
        return true;
    }
};

}  // namespace

bool boat_parse(const std::string& text, const std::string& source, BoatScenario* out,
                std::string* error) {
    // Everything is built in this local boat and moved to *out only at the end, so a caller's
    // scenario is untouched when the text has a mistake.
    BoatScenario boat;
    boat.source = source;
    Reader r;
    r.boat = &boat;
    std::istringstream in(text);
    int number = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++number;
        if (!r.line(raw, number)) {
            *error = source + ":" + std::to_string(number) + ": " + r.error;
            return false;
        }
    }
    // Senders are told apart by type and instance.
    for (size_t i = 0; i < boat.tanks.size(); ++i) {
        // Checked after the last line because the keys of a tank come in any order and may be left
        // out. For example, if the first tank keeps its defaults and the second is given "instance
        // = 0", both are fuel 0, and the message names the second tank's section line.
        for (size_t j = 0; j < i; ++j) {
            const BoatTank& a = boat.tanks[j];
            const BoatTank& b = boat.tanks[i];
            if (a.type == b.type && a.instance == b.instance) {
                *error = source + ":" + std::to_string(b.line) + ": tank " + b.bus_name +
                         " has the type and instance of tank " + a.bus_name + " (line " +
                         std::to_string(a.line) + ")";
                return false;
            }
        }
    }
    // Stable, so that lines due at the same time keep their order in the file. It has to be done
    // before boat_check, which carries the events out in the order of the list, as the run will.
    std::stable_sort(boat.timeline.begin(), boat.timeline.end(),
                     [](const BoatEvent& a, const BoatEvent& b) { return a.at_ms < b.at_ms; });
    if (!boat_check(boat, error)) return false;
    *out = std::move(boat);
    return true;
}

// In the order of the built-in table, which is also the order in which boat_load lists them for an
// unknown name.
std::vector<std::string> boat_builtin_names() {
    std::vector<std::string> names;
    for (size_t i = 0; i < kBoatBuiltinCount; ++i)
        names.push_back(kBoatBuiltins[i].name);
    return names;
}

bool boat_load(const std::string& name_or_path, BoatScenario* out, std::string* error) {
    // A slash or the ending ".boat" makes it a path, so a file in the current directory can be
    // given as "tug.boat". A bare "tug" is looked up among the built-in boats, even if a file of
    // that name exists.
    const bool is_file =
        name_or_path.find('/') != std::string::npos ||
        (name_or_path.size() > 5 && name_or_path.compare(name_or_path.size() - 5, 5, ".boat") == 0);
    std::string name = name_or_path;
    if (is_file) {
        std::string text, why;
        if (!sim_read_input(name_or_path, kMaxBoatFile, &text, &why)) {
            *error = "cannot read the boat file " + name_or_path + ": " + why;
            return false;
        }
        if (!boat_parse(text, name_or_path, out, error)) return false;
        const size_t slash = name_or_path.rfind('/');
        // The file's own name without directory and ending: "boats/tug.boat" becomes "tug". It is
        // used only if the text gives no "name", as that key refuses an empty value.
        name = name_or_path.substr(slash == std::string::npos ? 0 : slash + 1);
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".boat") == 0)
            name.resize(name.size() - 5);
        if (out->name.empty()) out->name = name;
        return true;
    }
    for (size_t i = 0; i < kBoatBuiltinCount; ++i) {
        if (name != kBoatBuiltins[i].name) continue;
        // Built-in boats go through the same parser and checks as files. The path serves as the
        // source, so that messages about them have the same form.
        if (!boat_parse(kBoatBuiltins[i].text, "sim/nodes/boats/" + name + ".boat", out, error))
            return false;
        if (out->name.empty()) out->name = name;
        return true;
    }
    *error = "unknown boat '" + name + "'; boats:";
    for (const std::string& b : boat_builtin_names())
        *error += " " + b;
    *error += ", or the path of a boat file";
    return false;
}
