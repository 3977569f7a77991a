// helmsim candump DIR [can0|can1][,ID:MASK...] [--count N] [--seconds S]
// [--format candump|messages] [--decode] [--pgn N]... [--source ADDR]...: every frame on the
// bus as a candump log line, every NMEA 2000 message as a message line (fast packets
// reassembled, the form the community's decoders read), or every message decoded as the
// display takes it; only the frames the filters pass. Until Ctrl-C (or N lines, or S seconds).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "can/can_io.h"
#include "os/clock.h"
#include "sim/bus/can_filter.h"
#include "sim/bus/canbus_client.h"
#include "sim/bus/canlog.h"
#include "sim/bus/decode.h"
#include "sim/cmd/commands.h"
#include "sim/sim_util.h"

namespace {

// The trailing true marks the options that may be given more than once; cmd_candump reads those
// with values(), the others with value() or has().
constexpr SimOption kOptions[] = {
    {"--count", "N", "stop after N lines"},
    {"--seconds", "S", "stop after S seconds, such as 1.5"},
    {"--format", "candump|messages",
     "candump log lines (the default), or NMEA 2000 message "
     "lines with the fast packets reassembled"},
    {"--decode", nullptr,
     "each message with its PGN's name and the values the display takes from it, in its units"},
    {"--pgn", "N", "only the frames of this PGN", true},
    {"--source", "ADDR", "only the frames from this address (decimal or 0x..)", true},
};

// Written by the signal handler and read by the loop in cmd_candump, hence a volatile
// sig_atomic_t, a type a handler may set.
volatile sig_atomic_t g_stop = 0;
void on_stop(int) {
    g_stop = 1;
}

// messages and decoded both go through the reassembly and differ only in how the finished message
// is written; frames never touches it.
enum class Output { frames, messages, decoded };

// What line_of needs from one frame to the next. The reassembly has to outlive the single call,
// since a long message is spread over several frames.
struct Dump {
    Output output = Output::frames;
    CanDumpFilter filter;
    std::string iface = "can1";
    CanLogReassembly reassembly;
    N2kLogMessage message;
};

// The line of a frame, or "" when it makes none (yet).
std::string line_of(Dump& d, const CanFrame& f) {
    // The filter comes before the reassembly, so a frame left out never becomes part of a message.
    if (!can_filter_pass(d.filter, f)) return "";
    if (d.output == Output::frames)
        return canlog_format_candump(f, f.timestamp_us, d.iface.c_str());
    // Gives false while a message is still incomplete, and the caller then prints nothing.
    // d.message is used only after true.
    if (!canlog_reassemble(&d.reassembly, f, f.timestamp_us, &d.message)) return "";
    if (d.output == Output::messages) return canlog_format_message(d.message);
    // Microseconds are split into padded seconds and a six-digit fraction, in the style of a
    // candump stamp: 12345678 on can1 becomes "(0000000012.345678) can1 ".
    const uint64_t t = d.message.time_us;
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "(%010llu.%06llu) %s ",
                  static_cast<unsigned long long>(t / 1000000u),
                  static_cast<unsigned long long>(t % 1000000u), d.iface.c_str());
    return stamp + decode_message(d.message);
}

}  // namespace

const SimUsage cmd_candump_usage = {
    "candump",
    "DIR [can0|can1][,ID:MASK...]",
    1,
    2,
    kOptions,
    "prints every frame on the bus as a candump log line, every message as an NMEA 2000 message "
    "line, or decoded; identifier filters after the bus as candump takes them"};

// Returns 0 when the count, the time or a signal ends the dump, and 1 when the bus cannot be
// opened or goes away first.
int cmd_candump(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_candump_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    const std::string root = sim_absolute(args.operands[0]);
    static Dump d;  // a table of fast-packet slots
    if (args.operands.size() == 2) {
        std::string why;
        // The bus name and the identifier filters arrive in one operand, so the name can be
        // checked only after this has split them. Without the operand, iface keeps its default
        // can1.
        if (!can_filter_parse(args.operands[1], &d.iface, &d.filter, &why))
            return sim_args_refuse(cmd_candump_usage, why);
        if (canbus_port_of(d.iface) < 0)
            return sim_args_refuse(cmd_candump_usage, "no bus '" + d.iface + "' (can0 or can1)");
    }
    // Zero stands for no limit in both, so "--count 0" is accepted and prints without end, whereas
    // --seconds is meant to be above 0.
    uint32_t count = 0;
    double seconds = 0;
    if (const std::string* v = args.value("--count")) {
        if (!sim_parse_u32(v->c_str(), &count))
            return sim_args_refuse(cmd_candump_usage, "--count takes a number of lines");
    }
    if (const std::string* v = args.value("--seconds")) {
        if (!sim_parse_seconds(v->c_str(), &seconds))
            return sim_args_refuse(cmd_candump_usage,
                                   "--seconds takes seconds above 0, such as 1.5");
    }
    if (const std::string* v = args.value("--format")) {
        if (*v != "candump" && *v != "messages")
            return sim_args_refuse(cmd_candump_usage, "--format takes candump or messages");
        if (*v == "messages") d.output = Output::messages;
    }
    if (args.has("--decode")) {
        // Refused even beside "--format candump", because both options choose the output.
        if (args.has("--format"))
            return sim_args_refuse(cmd_candump_usage, "--decode is a format of its own");
        d.output = Output::decoded;
        // The decoder's state must be ready before the first message reaches decode_message in
        // line_of.
        decode_init();
    }
    for (const std::string& v : args.values("--pgn")) {
        uint32_t pgn = 0;
        // 0x3FFFF is 18 bits, the width of the PGN field in a 29-bit identifier.
        if (!sim_parse_u32(v.c_str(), &pgn) || pgn > 0x3FFFF)
            return sim_args_refuse(cmd_candump_usage, "--pgn takes a PGN, not '" + v + "'");
        d.filter.pgns.push_back(pgn);
    }
    for (const std::string& v : args.values("--source")) {
        uint32_t a = 0;
        // Checked before the cast below, which would otherwise turn 256 into address 0.
        if (!sim_parse_u32(v.c_str(), &a) || a > 255)
            return sim_args_refuse(cmd_candump_usage,
                                   "--source takes an address 0..255, not '" + v + "'");
        d.filter.sources.push_back(static_cast<uint8_t>(a));
    }
    CanBusLink link = canbus_link_open(root, canbus_port_of(d.iface), "candump", true);
    if (link.fd < 0) return 1;
    signal(SIGINT, on_stop);
    signal(SIGTERM, on_stop);
    // The time starts once the link is open, so connecting does not use up any of --seconds.
    const uint64_t start = clock_us();
    const uint64_t span_us = static_cast<uint64_t>(seconds * 1e6);
    uint32_t printed = 0;
    bool gone = false;
    while (g_stop == 0 && (count == 0 || printed < count) &&
           (span_us == 0 || clock_us() - start < span_us)) {
        struct pollfd p = {link.fd, POLLIN, 0};
        // The 100 ms limit bounds how late a signal or the end of --seconds is noticed on a silent
        // bus. A poll cut short by a signal also lands here, and the loop condition then sees
        // g_stop.
        if (poll(&p, 1, 100) <= 0) continue;
        CanFrame f;
        // One wake-up can stand for several waiting frames, so they are read until none is left or
        // the count is reached.
        while (can_io_read(link.fd, &f, nullptr, nullptr)) {
            const std::string line = line_of(d, f);
            // A frame without a line does not use up --count, which limits printed lines and not
            // frames received.
            if (line.empty()) continue;
            std::printf("%s\n", line.c_str());
            if (count != 0 && ++printed >= count) break;
        }
        // Flushed after each batch, so that a reader on a pipe sees the lines while the dump is
        // still running.
        std::fflush(stdout);
        // What came before the hang-up is printed first.
        if ((p.revents & (POLLHUP | POLLERR)) != 0 && (count == 0 || printed < count)) {
            // Only a hang-up that cuts the dump short is a failure; if the count was met in this
            // same round, the loop ends normally.
            gone = true;
            break;
        }
    }
    std::fflush(stdout);
    // Copied before the link is closed, because the choice between the two messages below still
    // depends on it.
    const std::string host = link.host;
    canbus_link_close(&link);
    if (gone) {
        // The run ended (or the bus went away) before the count or the time was up.
        if (host.empty()) {
            std::fprintf(stderr, "helmsim candump: the bus under %s went away after %u lines\n",
                         root.c_str(), printed);
        } else {
            std::fprintf(stderr, "helmsim candump: the interface %s went down after %u lines\n",
                         host.c_str(), printed);
        }
        return 1;
    }
    return 0;
}
