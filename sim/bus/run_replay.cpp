/*
 * Feeds a recorded run back into a running simulation from a thread of its own. run_replay_load
 * fills the list of lines first; run_replay_start then opens the board's serial line and a
 * connection to each bus and starts the thread, which waits until run_replay_display_started sets
 * the start time. From then on each line is played once its time since that moment has come. The
 * calls and the thread share g_replay without a lock, so apart from its two atomics it may change
 * only before the thread starts or after run_replay_stop has joined it.
 */
#include "sim/bus/run_replay.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <thread>
#include <vector>

#include "can/canport.h"
#include "os/clock.h"
#include "os/thread.h"
#include "sim/board/ioboard_sim_pty.h"
#include "sim/bus/canbus_client.h"
#include "sim/bus/recording.h"
#include "sim/panel/key_action.h"
#include "sim/sim_util.h"

namespace {

struct Replay {
    std::vector<RecordLine> lines;
    std::string root;
    SimPty pty;
    int bus[CAN_PORT_COUNT] = {-1, -1};
    std::thread thread;
    // Zero means the display has not started yet; once set, the recorded times count from it.
    std::atomic<uint64_t> start_us{0};
    std::atomic<bool> stop{false};
    bool active = false;
};

Replay g_replay;

void play(const RecordLine& r) {
    switch (r.kind) {
        case RecordKind::frame:
            if (r.sender == RECORDING_DISPLAY_NAME) return;
            if (r.port >= 0 && r.port < CAN_PORT_COUNT && g_replay.bus[r.port] >= 0)
                canbus_client_send(g_replay.bus[r.port], r.frame);
            return;
        case RecordKind::key: {
            KeyAction a;
            a.key = r.key;
            a.verb = r.down ? KeyVerb::DOWN : KeyVerb::UP;
            key_action_run(g_replay.root, a);
            return;
        }
        case RecordKind::board: {
            size_t done = 0;
            // write may take only part of the bytes, so the rest is offered again; on an error the
            // remainder of this line is dropped and the replay goes on.
            while (done < r.bytes.size()) {
                const ssize_t w =
                    write(g_replay.pty.master, r.bytes.data() + done, r.bytes.size() - done);
                if (w <= 0) break;
                done += static_cast<size_t>(w);
            }
            return;
        }
    }
}

// The zero timeout makes this return at once when nothing is waiting, so it can run between lines.
// Left unread, the display's output would fill the pty's buffer.
void drain_board() {
    char buf[512];
    pollfd p = {g_replay.pty.master, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
        if (read(g_replay.pty.master, buf, sizeof buf) <= 0) break;
    }
}

void run() {
    while (!g_replay.stop.load() && g_replay.start_us.load() == 0) {
        drain_board();
        os_sleep_ms(1);
    }
    size_t next = 0;
    while (!g_replay.stop.load() && next < g_replay.lines.size()) {
        drain_board();
        const uint64_t now = clock_us() - g_replay.start_us.load();
        // Plays everything already due, in file order, however long the sleep took: at 12.405 s
        // the lines of 12.345678 and 12.400000 go out and that of 12.410000 waits.
        while (next < g_replay.lines.size() && g_replay.lines[next].time_us <= now)
            play(g_replay.lines[next++]);
        os_sleep_ms(1);
    }
    std::printf("helmsim replay: %zu of %zu lines played\n", next, g_replay.lines.size());
    std::fflush(stdout);
    // With the lines used up the thread stays on, because the display may go on writing to the
    // board until the run stops.
    while (!g_replay.stop.load()) {
        drain_board();
        os_sleep_ms(5);
    }
}

}  // namespace

bool run_replay_load(const std::string& path, std::string* error) {
    std::string text, why;
    if (!sim_read_input(path, RUN_REPLAY_MAX_BYTES, &text, &why)) {
        *error = "cannot read " + path + ": " + why;
        return false;
    }
    g_replay.lines.clear();
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        RecordLine r;
        const std::string at = path + ":" + std::to_string(number) + ": ";
        if (!recording_parse(line.c_str(), &r)) {
            *error = at + "not a line of a recording";
            return false;
        }
        // Equal times are fine. An earlier one is refused because run() looks only at the next
        // line, so it would be played late, behind the later one.
        if (!g_replay.lines.empty() && r.time_us < g_replay.lines.back().time_us) {
            *error = at + "earlier than the line before";
            return false;
        }
        g_replay.lines.push_back(std::move(r));
    }
    if (g_replay.lines.empty()) {
        *error = path + " holds no line of a recording";
        return false;
    }
    return true;
}

bool run_replay_start(const RunOptions& o) {
    if (o.replay.empty()) return true;
    g_replay.root = o.root;
    if (!ioboard_sim_pty_open(&g_replay.pty, o.root + "/dev/ttySP2")) {
        std::fprintf(stderr, "helmsim replay: no serial line for the I/O board\n");
        return false;
    }
    for (int port = 0; port < CAN_PORT_COUNT; ++port) {
        g_replay.bus[port] = canbus_client_connect(o.root, port, "replay", false);
        if (g_replay.bus[port] < 0) {
            run_replay_stop();
            return false;
        }
    }
    // Both are reset before the thread exists: a stop flag left true by an earlier run_replay_stop
    // would end its loops at once.
    g_replay.start_us = 0;
    g_replay.stop = false;
    g_replay.active = true;
    g_replay.thread = std::thread(run);
    return true;
}

void run_replay_display_started() {
    if (g_replay.active) g_replay.start_us = clock_us();
}

// Also cleans up after a start that failed halfway, and may be called again: the thread is joined
// only if there is one, and closed bus descriptors become -1. The join comes before the closing,
// so the thread cannot use a descriptor that is gone.
void run_replay_stop() {
    g_replay.stop = true;
    if (g_replay.thread.joinable()) g_replay.thread.join();
    for (int& fd : g_replay.bus) {
        if (fd >= 0) canbus_client_close(fd);
        fd = -1;
    }
    // After a start that failed at a bus, active is still false, and the open serial line is known
    // by its descriptor alone.
    if (g_replay.active || g_replay.pty.master >= 0) ioboard_sim_pty_close(&g_replay.pty);
    g_replay.active = false;
}
