// helmsim canplay DIR FILE [can0|can1] [--fast] [--skip-source ADDR]...: replays recorded
// traffic onto the bus with the file's timing (or as fast as the bus takes it): a candump log, a
// SocketCAN pcap or pcapng, a gateway's frame lines, or message-level text lines, whose messages
// go out framed by their PGN's kind. Text files may mix the line forms; each line is told by its
// content. FILE may be "-" or a pipe: the input is read once, to its end, up to a limit.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "n2k/mq2k_id.h"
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
    {"--skip-source", "ADDR",
     "leaves out the frames sent from this address (0..253, such as 0x80 for a display's own "
     "claims)",
     true},
};

// The 29-bit frames of these sources are left out: a capture that holds a display's own
// claims would otherwise move the simulated display off its address.
bool skip_sources(const std::vector<std::string>& values, std::vector<uint8_t>* out,
                  std::string* bad) {
    for (const std::string& v : values) {
        uint32_t a = 0;
        if (!sim_parse_u32(v.c_str(), &a) || a > 253) {
            *bad = v;
            return false;
        }
        out->push_back(static_cast<uint8_t>(a));
    }
    return true;
}

size_t drop_sources(std::vector<CanLogFrame>* frames, const std::vector<uint8_t>& sources) {
    if (sources.empty()) return 0;
    const size_t before = frames->size();
    std::erase_if(*frames, [&](const CanLogFrame& f) {
        return f.frame.extended && std::find(sources.begin(), sources.end(),
                                             mq2k_id_decode(f.frame.id).source) != sources.end();
    });
    return before - frames->size();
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
    std::vector<uint8_t> skip;
    std::string bad;
    if (!skip_sources(args.values("--skip-source"), &skip, &bad)) {
        return sim_args_refuse(cmd_canplay_usage,
                               "--skip-source takes an address 0..253, not '" + bad + "'");
    }
    const std::string& file = args.operands[1];
    std::string input, why;
    if (!sim_read_input(file, kMaxInput, &input, &why)) {
        std::fprintf(stderr, "helmsim canplay: cannot read %s: %s\n", file.c_str(), why.c_str());
        return 1;
    }
    std::vector<CanLogFrame> frames;
    unsigned skipped = 0;
    bool capture = false;
    if (!canlog_read_any(input, &frames, &skipped, &capture, &why)) {
        std::fprintf(stderr, "helmsim canplay: %s: %s\n", file.c_str(), why.c_str());
        return 1;
    }
    input.clear();
    input.shrink_to_fit();
    const size_t left_out = drop_sources(&frames, skip);
    if (frames.empty() && left_out != 0) {
        std::fprintf(stderr, "helmsim canplay: every frame of %s is of a source left out (%zu)\n",
                     file.c_str(), left_out);
        return 1;
    }
    if (frames.empty()) {
        std::fprintf(stderr,
                     "helmsim canplay: nothing to play in %s (%u lines skipped): neither candump "
                     "lines, a SocketCAN capture, gateway frame lines nor NMEA 2000 message "
                     "lines\n",
                     file.c_str(), skipped);
        return 1;
    }
    CanBusLink link = canbus_link_open(sim_absolute(args.operands[0]), port, "canplay", false);
    if (link.fd < 0) return 1;
    if (!canbus_link_pace(link)) {
        std::fprintf(stderr, "helmsim canplay: the bus refused the replay\n");
        canbus_link_close(&link);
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
        if (!canbus_client_send(link.fd, f.frame)) break;
        ++sent;
    }
    // Sent is not yet delivered: the bus confirms what its receivers took.
    unsigned long lost = 0;
    const bool synced = sent == frames.size() && canbus_link_sync(link, &lost, &why);
    canbus_link_close(&link);
    std::printf("canplay: %zu frames sent, %u lines skipped", sent, skipped);
    if (left_out != 0) std::printf(", %zu frames of sources left out", left_out);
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
