/*
 * Simulates the I/O board's side of the serial protocol in memory. Bytes from the display go
 * through input, which frames them into sentences; each complete one is handled according to
 * whether the bootloader or the application is running, and answers gather in the out buffer by
 * way of emit. Tick moves time on: it ends the wait after power-up and lets a running application
 * report. Control lines change the faults, scenario and power that those paths consult. Init must
 * run before the others, and nothing here locks, so calls for one board must not overlap.
 */
#include "sim/board/ioboard_sim_board.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

std::string hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

// Tells whether a fault strikes this address and, if so, uses up one of its counts. Address -1
// matches everything, -2 nothing, and one of 0 or more only itself; a remaining of 0 set at the
// start means no limit. With address -1 and remaining 2, the first two calls return true, the
// second also sets the address to -2, and the third returns false.
bool take(SimAddressFault* f, uint32_t address) {
    if (f->address == -2 || (f->address >= 0 && static_cast<uint32_t>(f->address) != address))
        return false;
    if (f->remaining > 0 && --f->remaining == 0) f->address = -2;
    return true;
}

void version_reply(SimBoard* b) {
    const int app =
        b->faults.app_version >= 0 ? b->faults.app_version : ioboard_sim_board_application(b);
    // The part that is running comes first: application 12 on bootloader 3 gives $W,m,0C,b,03 from
    // the application and $W,b,03,m,0C from the bootloader.
    std::string body = "$W,";
    if (b->in_application) {
        body += "m," + hex(app, 2) + ",b," + hex(b->config.bootloader, 2);
    } else {
        body += "b," + hex(b->config.bootloader, 2) + ",m," + hex(app, 2);
    }
    if (b->config.hardware != 0) body += ",h," + hex(b->config.hardware, 2);
    ioboard_sim_board_emit(b, body);
}

// Restart into the bootloader, as after a reset: streaming and configuration are gone.
void reset_to_bootloader(SimBoard* b) {
    b->in_application = false;
    b->boot_waiting = false;
    b->banks = 0;
    b->resistive[0] = b->resistive[1] = 0;
    b->range[0] = b->range[1] = 0;
    // Cleared directly and not through set_level, so a restart adds nothing to the output log.
    b->levels.fill(0);
    b->setting = 0xFF;
}

// Stores an output level and records it when it changes.
void set_level(SimBoard* b, int index, uint8_t level) {
    if (b->levels[index] == level) return;
    b->levels[index] = level;
    auto& log = b->stats.output_log;
    // A full log drops its oldest entry to make room, so the latest changes are kept.
    if (log.size() >= SIM_OUTPUT_LOG_MAX) log.erase(log.begin());
    log.push_back({b->now, index + 1, level});
}

bool hex_field(const char* s, size_t at, int digits, uint32_t* v) {
    return std::strlen(s) >= at + digits && ioboard_parse_hex(s + at, digits, v);
}

// Handles the update commands. A command with a missing or unreadable field is dropped without an
// answer and before it is counted.
void bootloader_command(SimBoard* b, const char* s) {
    uint32_t a = 0, v = 0;
    switch (s[1]) {
        case 'e': {
            if (!hex_field(s, 3, 4, &a)) return;
            ++b->stats.erases;
            b->stats.erase_log.push_back(a);
            // The address must be the start of a sector within the range. The fault is asked only
            // for such an address, so an erase refused for its address does not use up a count.
            const bool sector = a >= IOBOARD_FLASH_BASE && a <= IOBOARD_FIRST_ERASED_SECTOR &&
                                (a - IOBOARD_FLASH_BASE) % IOBOARD_SECTOR_SIZE == 0;
            if (!sector || take(&b->faults.erase_fail, a)) {
                ioboard_sim_board_emit(b, "$e,1");
                return;
            }
            std::memset(b->flash.data() + a, 0xFF, IOBOARD_SECTOR_SIZE);
            ioboard_sim_board_emit(b, "$e,0");
            return;
        }
        case 'p': {
            if (!hex_field(s, 3, 4, &a) || !hex_field(s, 8, 2, &v)) return;
            ++b->stats.programs;
            // Asked before the range test: a muted command gets no answer at all and leaves the
            // flash as it was.
            if (take(&b->faults.program_mute, a)) return;
            if (a < IOBOARD_FLASH_BASE || a > IOBOARD_FLASH_END ||
                take(&b->faults.program_fail, a)) {
                ioboard_sim_board_emit(b, "$p,1");
                return;
            }
            // Flash cells only lose bits when programmed; a byte that was not erased first
            // does not take the new value.
            if (take(&b->faults.program_corrupt, a)) v ^= 0x01;
            // With 0xF0 in the cell, programming 0x3C leaves 0x30 and answers $p,2. On an erased
            // cell a corrupted 0x41 is stored as 0x40 and compared with the changed value, hence
            // $p,0; the checksum command then shows the difference.
            b->flash[a] &= static_cast<uint8_t>(v);
            // A corrupted byte is acknowledged as if it had been written right.
            ioboard_sim_board_emit(b, b->flash[a] == v ? "$p,0" : "$p,2");
            return;
        }
        case 'c': {
            if (!hex_field(s, 3, 4, &a)) return;
            ++b->stats.checksums;
            // Sums the first a bytes from the flash base and answers the low 16 bits; the mask
            // wraps an index that would pass 0xFFFF.
            uint32_t sum = 0;
            for (uint32_t i = 0; i < a; ++i)
                sum += b->flash[(IOBOARD_FLASH_BASE + i) & 0xFFFF];
            ioboard_sim_board_emit(b, "$c," + hex(sum & 0xFFFF, 4));
            return;
        }
        case 'x':
            // Without a valid application the command is ignored and the bootloader stays; neither
            // case sends an answer. A started application has no banks, so it reports nothing
            // until a T command.
            if (ioboard_sim_board_application(b) == IOBOARD_NO_APPLICATION) return;
            ++b->stats.starts;
            b->in_application = true;
            b->banks = 0;
            return;
        default:
            return;
    }
}

void application_command(SimBoard* b, const char* s) {
    uint32_t f[5] = {};
    switch (s[1]) {
        case 'T':
            if (std::strlen(s) < 4 || s[3] < '0' || s[3] > '2') return;
            b->stats.t_log.emplace_back(s);
            b->banks = s[3] - '0';
            b->next_due.fill(b->now);  // a full set at once, then each at its own rate
            ioboard_sim_board_emit(b, std::string("$T,") + s[3]);
            return;
        case 'M':
        case 'Q': {
            if (!hex_field(s, 3, 2, &f[0]) || !hex_field(s, 6, 2, &f[1])) return;
            const int bank = s[1] == 'M' ? 0 : 1;
            // M sets bank 0 and Q bank 1; only the low seven bits of each field are kept, so FF is
            // stored as 7F.
            b->resistive[bank] = static_cast<uint8_t>(f[0] & 0x7F);
            b->range[bank] = static_cast<uint8_t>(f[1] & 0x7F);
            ++b->stats.config_commands;
            return;
        }
        case 'E':
            // The fields stand three characters apart, at 3, 6, 9, 12 and 15. They are all parsed
            // before a level changes, so a sentence with one bad field changes nothing.
            for (int i = 0; i < 5; ++i) {
                if (!hex_field(s, 3 + 3 * i, 2, &f[i])) return;
            }
            for (int i = 0; i < 4; ++i)
                set_level(b, i, static_cast<uint8_t>(f[i]));
            b->setting = static_cast<uint8_t>(f[4]);
            ++b->stats.config_commands;
            return;
        case 'D':
            for (int i = 0; i < 4; ++i) {
                if (!hex_field(s, 3 + 3 * i, 2, &f[i])) return;
            }
            for (int i = 0; i < 4; ++i)
                set_level(b, 4 + i, static_cast<uint8_t>(f[i]));
            ++b->stats.config_commands;
            return;
        default:
            return;
    }
}

void command(SimBoard* b, const char* s) {
    // Spoken to, the bootloader stays until it is told to start the application.
    if (!b->in_application) b->boot_waiting = false;
    if (s[1] == 'W' && s[2] == '*') return version_reply(b);
    if (s[1] == 'Z') {
        // Only the exact guard, in lower case, restarts the board.
        char expected[16];
        std::snprintf(expected, sizeof expected, "$Z,%04x*", IOBOARD_BOOT_GUARD);
        if (std::strncmp(s, expected, std::strlen(expected)) == 0) {
            ++b->stats.boot_entries;
            reset_to_bootloader(b);
        }
        return;
    }
    if (b->in_application) {
        application_command(b, s);
    } else {
        bootloader_command(b, s);
    }
}

// Power restored: the bootloader runs first and starts an application it holds only when the
// display has not spoken to it for a while. A board that jumped into its application at once
// would answer a version query sent just after power-up from its application, though the
// bootloader-entry command before it fell on a board without power: the display would then
// start an update on a board that refuses every erase.
void power_up(SimBoard* b) {
    // The reset has to come first, since it clears boot_waiting; flash, configuration and scenario
    // survive the power cut.
    reset_to_bootloader(b);
    b->boot_waiting = ioboard_sim_board_application(b) != IOBOARD_NO_APPLICATION;
    b->boot_wait_end = b->now + SIM_BOARD_BOOT_WAIT_MS;
}

std::string outputs(const SimBoard* b) {
    std::string o = "ok";
    char buf[8];
    for (uint8_t level : b->levels) {
        std::snprintf(buf, sizeof buf, " %02X", level);
        o += buf;
    }
    return o;
}

std::string output_log(const SimBoard* b) {
    std::string o = "ok";
    char buf[32];
    for (const SimOutputChange& c : b->stats.output_log) {
        std::snprintf(buf, sizeof buf, " %u:%d:%02X", c.at_ms, c.output, c.level);
        o += buf;
    }
    return o;
}

std::string status(const SimBoard* b) {
    std::ostringstream o;
    // The application number is worked out from the flash, so an app-version fault does not show
    // here. The cast makes the stream print a number where a uint8_t would print a character.
    o << "ok mode="
      << (b->faults.powered ? (b->in_application ? "application" : "bootloader") : "off")
      << " application=" << static_cast<int>(ioboard_sim_board_application(b))
      << " bootloader=" << b->config.bootloader << " hardware=" << b->config.hardware
      << " banks=" << b->banks << " erases=" << b->stats.erases << " programs=" << b->stats.programs
      << " starts=" << b->stats.starts << " reports=" << b->stats.reports
      << " config=" << b->stats.config_commands;
    return o.str();
}

// The whole word must be a number: 12.5 and 0x1F (31) pass, while 12V, nan and inf are refused.
bool parse_number(const std::string& word, double* out) {
    if (word.empty()) return false;
    char* end = nullptr;
    const double v = word.rfind("0x", 0) == 0
                         ? static_cast<double>(std::strtoul(word.c_str(), &end, 16))
                         : std::strtod(word.c_str(), &end);
    if (end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// What each control word takes: the words after it as the help and the messages show them,
// and the limits of its numbers (the first, an input's number when there are two, then the
// value). A line outside them is refused with this usage and changes nothing.
struct Control {
    const char* word;
    const char* takes;  // "" for no arguments
    int min_args, max_args;
    double lo0, hi0;  // the first number
    double lo1, hi1;  // the second
    bool whole;       // the first number is a whole one
};

// A new word needs a row here and its own branch in ioboard_sim_board_control, where a word
// without one runs on into the code for switch.
constexpr Control kControls[] = {
    {"status", "", 0, 0, 0, 0, 0, 0, false},
    {"outputs", "", 0, 0, 0, 0, 0, 0, false},
    {"output-log", "", 0, 0, 0, 0, 0, 0, false},
    {"off", "", 0, 0, 0, 0, 0, 0, false},
    {"on", "", 0, 0, 0, 0, 0, 0, false},
    {"silent", "", 0, 0, 0, 0, 0, 0, false},
    {"garbage", "", 0, 0, 0, 0, 0, 0, false},
    {"bad-checksum", "", 0, 0, 0, 0, 0, 0, false},
    {"wrong-length", "", 0, 0, 0, 0, 0, 0, false},
    {"erase-fail", "[ADDR (-1, 0..0xFFFF) [N (0..1000000)]]", 0, 2, -1, 0xFFFF, 0, 1e6, true},
    {"program-fail", "[ADDR (-1, 0..0xFFFF) [N (0..1000000)]]", 0, 2, -1, 0xFFFF, 0, 1e6, true},
    {"program-mute", "[ADDR (-1, 0..0xFFFF) [N (0..1000000)]]", 0, 2, -1, 0xFFFF, 0, 1e6, true},
    {"program-corrupt", "[ADDR (-1, 0..0xFFFF) [N (0..1000000)]]", 0, 2, -1, 0xFFFF, 0, 1e6, true},
    {"app-version", "V (0..255)", 1, 1, 0, 255, 0, 0, true},
    {"hardware", "V (0..255)", 1, 1, 0, 255, 0, 0, true},
    {"clear", "", 0, 0, 0, 0, 0, 0, false},
    {"battery", "VOLTS (0..60)", 1, 1, 0, 60, 0, 0, false},
    {"frequency", "HZ (0..100000)", 1, 1, 0, 100000, 0, 0, false},
    {"voltage", "1..8 VOLTS (0..60)", 2, 2, 1, 8, 0, 60, true},
    {"sender", "1..14 OHMS (0..100000)", 2, 2, 1, 14, 0, 100000, true},
    {"input", "1..14 VOLTS (0..60)", 2, 2, 1, 14, 0, 60, true},
    {"switch", "1..4 0|1", 2, 2, 1, 4, 0, 1, true},
};

// The control's arguments within its limits; false with the answer that refuses them.
bool control_arguments(const Control& c, const std::vector<std::string>& words,
                       std::vector<double>* args, std::string* refusal) {
    const int given = static_cast<int>(words.size());
    bool ok = given >= c.min_args && given <= c.max_args;
    for (int i = 0; ok && i < given; ++i) {
        double v = 0;
        const double lo = i == 0 ? c.lo0 : c.lo1;
        const double hi = i == 0 ? c.hi0 : c.hi1;
        // The whole flag covers only the first number, so switch, whose second is 0 or 1, is named
        // here: "switch 1 0.5" is refused, while "voltage 1 12.5" passes.
        const bool whole = (i == 0 && c.whole) || (i == 1 && std::strcmp(c.word, "switch") == 0);
        ok = parse_number(words[i], &v) && v >= lo && v <= hi && (!whole || v == std::floor(v));
        args->push_back(v);
    }
    if (ok) return true;
    *refusal = std::string("error: ") + c.word +
               (c.takes[0] == '\0' ? " takes nothing after it" : std::string(" takes ") + c.takes);
    return false;
}

}  // namespace

uint8_t ioboard_sim_board_application(const SimBoard* b) {
    const uint8_t* app = b->flash.data() + IOBOARD_FLASH_BASE;
    const uint16_t length = ioboard_image_length(app);
    const uint16_t stored =
        static_cast<uint16_t>(app[IOBOARD_TRAILER_SUM_HIGH] << 8 | app[IOBOARD_TRAILER_SUM_LOW]);
    // The length comes out of the flash and may be anything, so it is tested against the program
    // area before the checksum reads that many bytes.
    if (length > IOBOARD_FLASH_END - IOBOARD_FLASH_BASE + 1 ||
        ioboard_image_checksum(app, length) != stored) {
        return IOBOARD_NO_APPLICATION;
    }
    return app[IOBOARD_TRAILER_VERSION];
}

void ioboard_sim_board_init(SimBoard* b, const SimBoardConfig& config) {
    b->config = config;
    b->faults = SimBoardFaults{};
    b->stats = SimBoardStats{};
    b->scenario = config.scenario;
    b->flash.fill(0xFF);
    const size_t programmed = IOBOARD_FLASH_END - IOBOARD_FLASH_BASE + 1;
    // An image smaller than the program area is ignored, leaving the flash erased; of a larger one
    // only the first part is used.
    if (config.image.size() >= programmed) {
        std::memcpy(b->flash.data() + IOBOARD_FLASH_BASE, config.image.data(), programmed);
    }
    // The flash must be filled by now, as the mode set next depends on it. Unlike power_up, this
    // starts a valid application without the boot wait.
    reset_to_bootloader(b);
    // After power-up the bootloader hands over to an application that is present.
    b->in_application = ioboard_sim_board_application(b) != IOBOARD_NO_APPLICATION;
    b->next_due.fill(0);
    ioboard_framer_reset(&b->framer);
    b->out.clear();
}

void ioboard_sim_board_emit(SimBoard* b, const std::string& body) {
    std::string text = body;
    // The extra field goes in before framing, so the sentence is framed as usual but has one field
    // too many. Version replies are spared.
    if (b->faults.wrong_length && text.size() > 2 && text[1] != 'W') text += ",0";
    if (b->faults.garbage) {
        // Line noise between sentences: any byte at all.
        for (int i = 0; i < 7; ++i) {
            b->garbage_seed = b->garbage_seed * 1103515245u + 12345u;
            b->out += static_cast<char>(b->garbage_seed >> 16);
        }
    }
    char framed[512];
    const size_t n = ioboard_sentence_frame(framed, sizeof framed, text.c_str());
    if (n == 0) return;
    if (b->faults.bad_checksum) framed[n - 2] = framed[n - 2] == '0' ? '1' : '0';
    b->out.append(framed, n);
}

void ioboard_sim_board_input(SimBoard* b, const uint8_t* data, size_t size, uint32_t now_ms) {
    b->now = now_ms;
    for (size_t i = 0; i < size; ++i) {
        // The framer keeps its state between calls, so a sentence may arrive in pieces. It is fed
        // even while the board is off or silent: sentences completed then are lost, not kept for
        // later.
        if (!ioboard_framer_feed(&b->framer, data[i])) continue;
        if (!b->faults.powered || b->faults.silent) continue;
        command(b, b->framer.text);
    }
}

void ioboard_sim_board_tick(SimBoard* b, uint32_t now_ms) {
    b->now = now_ms;
    // The signed difference keeps the wait right when the clock wraps: with the end at 0x10 and
    // now at 0xFFFFFFF0 it is -32, so the board still waits. A silent board starts its application
    // all the same.
    if (b->boot_waiting && b->faults.powered &&
        static_cast<int32_t>(now_ms - b->boot_wait_end) >= 0) {
        b->boot_waiting = false;
        b->in_application = true;
        b->banks = 0;
    }
    if (!b->faults.powered || b->faults.silent || !b->in_application || b->banks == 0) return;
    ioboard_sim_board_reports(b, now_ms);
}

std::string ioboard_sim_board_control(SimBoard* b, const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    const Control* control = nullptr;
    for (const Control& c : kControls) {
        if (word == c.word) control = &c;
    }
    if (control == nullptr) {
        return "error: unknown command '" + word +
               "' (helmsim ioboard DIR help lists the commands)";
    }
    std::vector<double> args;
    std::string refusal;
    if (!control_arguments(*control, words, &args, &refusal)) return refusal;
    auto arg = [&](size_t i, double fallback) { return i < args.size() ? args[i] : fallback; };
    auto address_fault = [&](SimAddressFault* f) {
        // Without arguments a fault takes address -1 and no limit, so it strikes every time;
        // "program-mute 0x9000 3" drops the next three program commands for 0x9000.
        f->address = static_cast<int32_t>(arg(0, -1));
        f->remaining = static_cast<int>(arg(1, 0));
        return std::string("ok");
    };
    SimBoardFaults& f = b->faults;
    SimBoardScenario& s = b->scenario;
    // Voltages, senders, inputs and switches are numbered from 1; the limits checked above make n
    // a whole number of at least 1 for them, so n - 1 is a valid start for the index.
    const int n = static_cast<int>(arg(0, 0));
    if (word == "status") return status(b);
    if (word == "outputs") return outputs(b);
    if (word == "output-log") return output_log(b);
    if (word == "off") {
        f.powered = false;
        return "ok";
    }
    if (word == "on") {
        // Only a board that was off goes through power_up; a repeated "on" must not restart a
        // running one.
        if (!f.powered) {
            f.powered = true;
            power_up(b);
        }
        return "ok";
    }
    // The comma operator sets the flag and then yields the answer; the fault lasts until "clear".
    if (word == "silent") return f.silent = true, "ok";
    if (word == "garbage") return f.garbage = true, "ok";
    if (word == "bad-checksum") return f.bad_checksum = true, "ok";
    if (word == "wrong-length") return f.wrong_length = true, "ok";
    if (word == "erase-fail") return address_fault(&f.erase_fail);
    if (word == "program-fail") return address_fault(&f.program_fail);
    if (word == "program-mute") return address_fault(&f.program_mute);
    if (word == "program-corrupt") return address_fault(&f.program_corrupt);
    // Changes only what the version reply says; whether an application can start is still judged
    // from the flash.
    if (word == "app-version") return f.app_version = n, "ok";
    if (word == "hardware") return b->config.hardware = n, "ok";
    if (word == "clear") {
        // The power state is stored among the faults, so it is carried over the reset; clearing
        // faults must not switch the board on or off. The hardware number and the scenario are
        // left alone too.
        const bool powered = f.powered;
        f = SimBoardFaults{};
        f.powered = powered;
        return "ok";
    }
    if (word == "battery") return s.battery = static_cast<float>(args[0]), "ok";
    if (word == "frequency") return s.frequency = static_cast<float>(args[0]), "ok";
    if (word == "voltage") return s.voltages[n - 1] = static_cast<float>(args[1]), "ok";
    if (word == "sender") return s.senders[n - 1] = static_cast<float>(args[1]), "ok";
    if (word == "input") return s.inputs[n - 1] = static_cast<float>(args[1]), "ok";
    // switch
    const bool closed = args[1] != 0;
    // Only a change from open to closed counts, so closing a closed switch adds nothing. The old
    // state has to be read before the new one is stored.
    if (closed && !s.switches[n - 1]) ++b->switch_counts[n - 1];
    s.switches[n - 1] = closed;
    return "ok";
}
