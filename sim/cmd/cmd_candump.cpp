// helmsim candump DIR [can0|can1] [--count N] [--seconds S] [--format candump|messages]: every
// frame on the bus as a candump log line, or every NMEA 2000 message as a message line (fast
// packets reassembled, the form the community's decoders read), until Ctrl-C (or N lines, or S
// seconds).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "can/can_io.h"
#include "n2k/mq2k_fast_packet.h"
#include "n2k/mq2k_id.h"
#include "os/clock.h"
#include "sim/bus/canbus_client.h"
#include "sim/bus/canlog.h"
#include "sim/cmd/commands.h"
#include "sim/sim_util.h"

namespace {

constexpr SimOption kOptions[] = {
    {"--count", "N", "stop after N lines"},
    {"--seconds", "S", "stop after S seconds, such as 1.5"},
    {"--format", "candump|messages",
     "candump log lines (the default), or NMEA 2000 message "
     "lines with the fast packets reassembled"},
};

volatile sig_atomic_t g_stop = 0;
void on_stop(int) {
    g_stop = 1;
}

// Turns frames into message lines: single frames at once, fast packets when complete.
struct MessageWriter {
    Mq2kFastPacketSlot slots[64] = {};
    Mq2kFastPacketTable table{slots, 64, 0, 0, 0};
    N2kLogMessage message;

    // True when the frame finished a message (in message).
    bool take(const CanFrame& f) {
        if (!f.extended || f.remote) return false;
        const Mq2kHeader h = mq2k_id_decode(f.id);
        message.time_us = f.timestamp_us;
        message.priority = h.priority;
        message.pgn = h.pgn;
        message.source = h.source;
        message.destination = h.destination;
        if (!canlog_fast_packet_pgn(h.pgn)) {
            message.data.assign(f.data, f.data + f.length);
            return true;
        }
        const uint32_t now_ms = static_cast<uint32_t>(f.timestamp_us / 1000u);
        mq2k_fp_expire(&table, now_ms);
        Mq2kFastPacketDone done{};
        if (!mq2k_fp_receive(&table, h.source, h.pgn, f.data, f.length, now_ms, &done))
            return false;
        message.data.assign(done.data, done.data + done.length);
        return true;
    }
};
}  // namespace

const SimUsage cmd_candump_usage = {
    "candump",
    "DIR [can0|can1]",
    1,
    2,
    kOptions,
    "prints every frame on the simulated bus as a candump log line, or every message as an "
    "NMEA 2000 message line"};

int cmd_candump(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_candump_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    const std::string root = sim_absolute(args.operands[0]);
    std::string iface = "can1";
    if (args.operands.size() == 2) {
        iface = args.operands[1];
        if (canbus_port_of(iface) < 0)
            return sim_args_refuse(cmd_candump_usage, "no bus '" + iface + "' (can0 or can1)");
    }
    uint32_t count = 0;
    double seconds = 0;
    bool messages = false;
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
        messages = *v == "messages";
    }
    const int fd = canbus_client_connect(root, canbus_port_of(iface), "candump", true);
    if (fd < 0) return 1;
    signal(SIGINT, on_stop);
    signal(SIGTERM, on_stop);
    const uint64_t start = clock_us();
    const uint64_t span_us = static_cast<uint64_t>(seconds * 1e6);
    uint32_t printed = 0;
    bool gone = false;
    static MessageWriter writer;  // a table of slots: too large for the stack frame
    while (g_stop == 0 && (count == 0 || printed < count) &&
           (span_us == 0 || clock_us() - start < span_us)) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        CanFrame f;
        while (can_io_read(fd, &f, nullptr, nullptr)) {
            if (!messages) {
                std::printf("%s\n",
                            canlog_format_candump(f, f.timestamp_us, iface.c_str()).c_str());
            } else if (writer.take(f)) {
                std::printf("%s\n", canlog_format_message(writer.message).c_str());
            } else {
                continue;
            }
            if (count != 0 && ++printed >= count) break;
        }
        std::fflush(stdout);
        // What came before the hang-up is printed first.
        if ((p.revents & (POLLHUP | POLLERR)) != 0 && (count == 0 || printed < count)) {
            gone = true;
            break;
        }
    }
    std::fflush(stdout);
    canbus_client_close(fd);
    if (gone) {
        // The run ended (or the bus went away) before the count or the time was up.
        std::fprintf(stderr, "helmsim candump: the bus under %s went away after %u lines\n",
                     root.c_str(), printed);
        return 1;
    }
    return 0;
}
