/*
 * Funnels three sources into one text file: bus frames and board bytes arrive through taps, key
 * changes from a polling thread, and all of them end in write_line, which stamps and formats under
 * one lock. run_record_start opens the file, installs the taps and starts the thread; lines are
 * dropped until run_record_display_started sets the start time that the stamps count from.
 * run_record_stop detaches the sources before it closes the file. With no record path given, the
 * file stays null and the later calls do nothing.
 */
#include "sim/bus/run_record.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "can/can_io.h"
#include "display/keys.h"
#include "os/clock.h"
#include "os/thread.h"
#include "sim/board/ioboard_sim.h"
#include "sim/bus/canbus.h"
#include "sim/bus/recording.h"

namespace {

struct Recorder {
    std::mutex lock;  // the file: the broker, the board and the key thread all write
    FILE* file = nullptr;
    std::atomic<uint64_t> start_us{0};  // 0 until the display starts
    std::string root;
    std::thread keys;
    std::atomic<bool> stop{false};
    unsigned long lines = 0;
};

Recorder g_rec;

void write_line(RecordLine& r) {
    const uint64_t start = g_rec.start_us.load();
    if (start == 0) return;
    // Stamped under the lock, so that the lines of the three writers stay in time order.
    std::lock_guard<std::mutex> hold(g_rec.lock);
    if (g_rec.file == nullptr) return;
    const uint64_t now = clock_us();
    // Unsigned subtraction would wrap to a huge time if the clock read earlier than the start,
    // hence the 0. With start 5000000 and now 5250000 the line gets 250000.
    r.time_us = now > start ? now - start : 0;
    const std::string text = recording_format(r);
    std::fprintf(g_rec.file, "%s\n", text.c_str());
    ++g_rec.lines;
}

void on_frame(int port, const char* sender, const uint8_t* packet) {
    RecordLine r;
    r.kind = RecordKind::frame;
    r.port = port;
    r.sender = sender[0] != '\0' ? sender : "-";
    if (!can_wire_decode(packet, &r.frame)) return;
    write_line(r);
}

void on_board(const char* bytes, size_t size) {
    RecordLine r;
    r.kind = RecordKind::board;
    r.bytes.assign(bytes, size);
    write_line(r);
}

// The keys are files other programs (helmsim key, helmsim view) write: polled often enough
// that a tap, which lasts at least two of the display's frames, is never missed.
void watch_keys() {
    int level[KEYS_COUNT];
    for (int& l : level)
        l = -1;
    while (!g_rec.stop.load()) {
        for (int k = 0; k < KEYS_COUNT; ++k) {
            const std::string path =
                g_rec.root + "/sys/class/gpio/gpio" + std::to_string(KEYS_GPIO_LINES[k]) + "/value";
            FILE* f = std::fopen(path.c_str(), "r");
            if (f == nullptr) continue;
            const int c = std::fgetc(f);
            std::fclose(f);
            if (c != '0' && c != '1') continue;
            const int now = c - '0';
            // The first valid reading only sets the baseline, because level starts at -1. Readings
            // 1, 1, 0 give one line, a press at the 0; a key already held when polling begins
            // gives none until it is released.
            if (now != level[k] && level[k] >= 0) {
                RecordLine r;
                r.kind = RecordKind::key;
                r.key = k + 1;
                r.down = now == 0;  // active low
                write_line(r);
            }
            level[k] = now;
        }
        os_sleep_ms(2);
    }
}

}  // namespace

bool run_record_start(const RunOptions& o) {
    if (o.record.empty()) return true;
    g_rec.file = std::fopen(o.record.c_str(), "w");
    if (g_rec.file == nullptr) {
        std::fprintf(stderr, "helmsim record: cannot write %s\n", o.record.c_str());
        return false;
    }
    std::fprintf(g_rec.file,
                 "# helmsim recording: boat %s (%s); seconds since the display started, then a\n"
                 "# frame (bus, sender, ID#DATA), a key (N down|up) or the I/O board's bytes\n",
                 o.scenario.name.c_str(), o.scenario.source.c_str());
    g_rec.root = o.root;
    g_rec.start_us = 0;
    g_rec.stop = false;
    g_rec.lines = 0;
    canbus_set_tap(on_frame);
    ioboard_sim_set_tap(on_board);
    g_rec.keys = std::thread(watch_keys);
    return true;
}

void run_record_display_started() {
    if (g_rec.file != nullptr) g_rec.start_us = clock_us();
}

void run_record_stop() {
    if (g_rec.file == nullptr) return;
    canbus_set_tap(nullptr);
    ioboard_sim_set_tap(nullptr);
    g_rec.stop = true;
    // Joined before the lock is taken: the key thread may be waiting for that lock in write_line,
    // and holding it here would deadlock.
    if (g_rec.keys.joinable()) g_rec.keys.join();
    // A tap call still under way either finishes its line first or finds file null afterwards.
    std::lock_guard<std::mutex> hold(g_rec.lock);
    std::fclose(g_rec.file);
    g_rec.file = nullptr;
    std::printf("helmsim record: %lu lines\n", g_rec.lines);
}
