// helmsim canplay DIR FILE [can0|can1] [--fast]: replays recorded traffic onto the bus with the
// file's timing (or as fast as the bus takes it): a candump log, a SocketCAN pcap or pcapng, a
// gateway's frame lines, or message-level text lines, whose messages go out framed by their
// PGN's kind. Text files may mix the line forms; each line is told by its content. FILE may be
// "-" or a pipe: the input is read once, to its end, up to a limit.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "os/clock.h"
#include "os/thread.h"
#include "sim/bus/canbus_client.h"
#include "sim/bus/canlog.h"
#include "sim/cmd/commands.h"
#include "sim/sim_util.h"

namespace {

// A day of a busy bus as candump lines; the frames are held in memory for the replay.
constexpr size_t kMaxInput = 256u << 20;
// Stamps that go back are each reported up to this many times; the rest are counted.
constexpr unsigned kBackReports = 5;

constexpr SimOption kOptions[] = {
    {"--fast", nullptr, "as fast as the slowest node takes the frames, not with the file's timing"},
};

// The frames of a text file; lines of no known form are counted in *skipped.
void load_text(const std::string& text, std::vector<CanLogFrame>* frames, unsigned* skipped) {
    CanLogSequences sequences;
    // Gateway lines carry the time of day only: a log that runs past midnight goes on the next
    // day rather than back in time.
    constexpr uint64_t kDayUs = 86400ull * 1000000u;
    uint64_t day_us = 0;
    uint64_t last_gateway_us = 0;
    std::istringstream in(text);
    uint32_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty()) continue;
        CanLogFrame f{};
        N2kLogMessage m{};
        const size_t before = frames->size();
        bool taken = false;
        switch (canlog_line_kind(line.c_str())) {
            case CanLogLine::candump:
                taken = canlog_parse_candump(line.c_str(), &f, nullptr);
                if (taken) frames->push_back(f);
                break;
            case CanLogLine::gateway:
                taken = canlog_parse_gateway(line.c_str(), &f);
                if (taken) {
                    if (f.time_us + day_us + kDayUs / 2 < last_gateway_us) day_us += kDayUs;
                    f.time_us += day_us;
                    f.frame.timestamp_us = f.time_us;
                    last_gateway_us = f.time_us;
                    frames->push_back(f);
                }
                break;
            case CanLogLine::message:
                taken = canlog_parse_message(line.c_str(), &m) &&
                        canlog_frame_message(m, &sequences, frames);
                break;
            case CanLogLine::other:
                break;
        }
        for (size_t i = before; i < frames->size(); ++i)
            (*frames)[i].origin = number;
        if (!taken) ++*skipped;
    }
}

}  // namespace

const SimUsage cmd_canplay_usage = {
    "canplay",
    "DIR FILE [can0|can1]",
    2,
    3,
    kOptions,
    "replays a candump log, a SocketCAN pcap or pcapng, gateway frame lines or NMEA 2000 message "
    "lines (FILE, or - for standard input) onto the bus, every frame to every node"};

int cmd_canplay(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_canplay_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    const bool fast = args.has("--fast");
    int port = 1;
    if (args.operands.size() == 3) {
        port = canbus_port_of(args.operands[2]);
        if (port < 0) {
            return sim_args_refuse(cmd_canplay_usage,
                                   "no bus '" + args.operands[2] + "' (can0 or can1)");
        }
    }
    const std::string& file = args.operands[1];
    std::string input, why;
    if (!sim_read_input(file, kMaxInput, &input, &why)) {
        std::fprintf(stderr, "helmsim canplay: cannot read %s: %s\n", file.c_str(), why.c_str());
        return 1;
    }
    std::vector<CanLogFrame> frames;
    unsigned skipped = 0;
    const bool capture = canlog_is_capture(input);
    if (capture && !canlog_read_capture(input, &frames, &why)) {
        std::fprintf(stderr, "helmsim canplay: %s: %s\n", file.c_str(), why.c_str());
        return 1;
    }
    if (!capture) load_text(input, &frames, &skipped);
    input.clear();
    input.shrink_to_fit();
    if (frames.empty()) {
        std::fprintf(stderr,
                     "helmsim canplay: nothing to play in %s (%u lines skipped): neither candump "
                     "lines, a SocketCAN capture, gateway frame lines nor NMEA 2000 message "
                     "lines\n",
                     file.c_str(), skipped);
        return 1;
    }
    const int fd = canbus_client_connect(sim_absolute(args.operands[0]), port, "canplay", false);
    if (fd < 0) return 1;
    if (!canbus_client_pace(fd)) {
        std::fprintf(stderr, "helmsim canplay: the bus refused the replay\n");
        close(fd);
        return 1;
    }
    const char* unit = capture ? "record" : "line";
    CanLogPacer pacer;
    unsigned backs = 0;
    const uint64_t start = clock_us();
    size_t sent = 0;
    uint64_t previous_us = 0;
    for (const CanLogFrame& f : frames) {
        bool back = false;
        const uint64_t due = start + canlog_pace(&pacer, f.time_us, &back);
        if (back && ++backs <= kBackReports) {
            std::fprintf(stderr,
                         "helmsim canplay: %s %s %u: the time goes back %.6f s; paced from its "
                         "time on\n",
                         file.c_str(), unit, f.origin,
                         static_cast<double>(previous_us - f.time_us) / 1e6);
        }
        previous_us = f.time_us;
        if (!fast) {
            const uint64_t now = clock_us();
            if (due > now) os_sleep_ms(static_cast<uint32_t>((due - now) / 1000u));
        }
        if (!canbus_client_send(fd, f.frame)) break;
        ++sent;
    }
    // Sent is not yet delivered: the bus confirms what its receivers took.
    unsigned long lost = 0;
    const bool synced = sent == frames.size() && canbus_client_sync(fd, &lost, &why);
    canbus_client_close(fd);
    std::printf("canplay: %zu frames sent, %u lines skipped", sent, skipped);
    if (backs != 0) std::printf(", the time went back %u times", backs);
    std::printf("\n");
    if (sent < frames.size()) {
        std::fprintf(stderr, "helmsim canplay: the bus went away after %zu of %zu frames\n", sent,
                     frames.size());
        return 1;
    }
    if (!synced) {
        std::fprintf(stderr, "helmsim canplay: the bus did not confirm the delivery\n");
        return 1;
    }
    if (lost != 0) {
        std::fprintf(stderr, "helmsim canplay: %lu deliveries lost: %s\n", lost, why.c_str());
        return 1;
    }
    return 0;
}
