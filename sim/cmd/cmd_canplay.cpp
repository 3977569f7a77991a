// helmsim canplay DIR FILE [--fast] [can0|can1]: replays recorded traffic onto the bus with the
// file's timing (or as fast as the bus takes it): a candump log, a SocketCAN pcap, a gateway's
// frame lines, or message-level text lines, whose long messages go out as fast packets. Text
// files may mix the line forms; each line is told by its content.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "n2k/mq2k_fast_packet.h"
#include "n2k/mq2k_id.h"
#include "os/clock.h"
#include "os/thread.h"
#include "sim/bus/canbus_client.h"
#include "sim/bus/canlog.h"
#include "sim/cmd/commands.h"
#include "sim/sim_util.h"

namespace {

// Frames of one recorded message; false when it cannot be framed.
bool frame_message(const N2kLogMessage& m, std::map<uint64_t, uint8_t>* sequences,
                   std::vector<CanLogFrame>* out) {
    CanLogFrame f{};
    f.time_us = m.time_us;
    f.frame.extended = 1;
    f.frame.id = mq2k_id_encode({m.priority, m.pgn, m.source, m.destination});
    if (m.data.size() <= 8) {
        f.frame.length = static_cast<uint8_t>(m.data.size());
        // A message without data has no buffer to copy from.
        if (!m.data.empty()) std::memcpy(f.frame.data, m.data.data(), m.data.size());
        out->push_back(f);
        return true;
    }
    const uint8_t count = mq2k_fp_frame_count(m.data.size());
    if (count == 0) return false;  // longer than a fast packet holds
    uint8_t& sequence = (*sequences)[(static_cast<uint64_t>(m.source) << 32) | m.pgn];
    for (uint8_t i = 0; i < count; ++i) {
        mq2k_fp_frame(m.data.data(), m.data.size(), sequence, i, f.frame.data);
        f.frame.length = 8;
        out->push_back(f);
    }
    sequence = static_cast<uint8_t>((sequence + 1) & 0x07);
    return true;
}

bool load(const std::string& path, std::vector<CanLogFrame>* frames, unsigned* skipped) {
    if (canlog_is_pcap(path)) return canlog_read_pcap(path, frames);
    std::ifstream in(path);
    if (!in) return false;
    std::map<uint64_t, uint8_t> sequences;
    // Gateway lines carry the time of day only: a log that runs past midnight goes on the next
    // day rather than back in time.
    constexpr uint64_t kDayUs = 86400ull * 1000000u;
    uint64_t day_us = 0;
    uint64_t last_gateway_us = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        CanLogFrame f{};
        N2kLogMessage m{};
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
                taken =
                    canlog_parse_message(line.c_str(), &m) && frame_message(m, &sequences, frames);
                break;
            case CanLogLine::other:
                break;
        }
        if (!taken) ++*skipped;
    }
    return true;
}

}  // namespace

int cmd_canplay(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: helmsim canplay DIR FILE [--fast] [can0|can1]\n");
        return 2;
    }
    bool fast = false;
    int port = 1;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fast") == 0) {
            fast = true;
        } else if (canbus_port_of(argv[i]) >= 0) {
            port = canbus_port_of(argv[i]);
        } else {
            std::fprintf(stderr, "helmsim canplay: unknown argument '%s'\n", argv[i]);
            return 2;
        }
    }
    std::vector<CanLogFrame> frames;
    unsigned skipped = 0;
    if (!load(argv[1], &frames, &skipped)) {
        std::fprintf(stderr, "helmsim canplay: cannot read %s\n", argv[1]);
        return 1;
    }
    if (frames.empty()) {
        std::fprintf(stderr,
                     "helmsim canplay: nothing to play in %s (%u lines skipped): neither candump "
                     "lines, a SocketCAN pcap, gateway frame lines nor NMEA 2000 message "
                     "lines\n",
                     argv[1], skipped);
        return 1;
    }
    const int fd = canbus_client_connect(sim_absolute(argv[0]), port, "canplay", false);
    if (fd < 0) return 1;
    if (!canbus_client_pace(fd)) {
        std::fprintf(stderr, "helmsim canplay: the bus refused the replay\n");
        close(fd);
        return 1;
    }
    const uint64_t first = frames.empty() ? 0 : frames.front().time_us;
    const uint64_t start = clock_us();
    size_t sent = 0;
    for (const CanLogFrame& f : frames) {
        if (!fast && f.time_us > first) {
            const uint64_t due = start + (f.time_us - first);
            const uint64_t now = clock_us();
            if (due > now) os_sleep_ms(static_cast<uint32_t>((due - now) / 1000u));
        }
        if (!canbus_client_send(fd, f.frame)) break;
        ++sent;
    }
    // Sent is not yet delivered: the bus confirms what its receivers took.
    unsigned long lost = 0;
    std::string why;
    const bool synced = sent == frames.size() && canbus_client_sync(fd, &lost, &why);
    canbus_client_close(fd);
    std::printf("canplay: %zu frames sent, %u lines skipped\n", sent, skipped);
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
