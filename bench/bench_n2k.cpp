// The NMEA 2000 receive path: frames through the stack's dispatch, fast-packet reassembly, the
// PGN table and the display's handlers into the live data store; what a recorded network costs
// per frame in instructions, and so what share of the board's core a full bus takes; and the
// latency from a frame written to the simulated bus to its value in the store.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "can/can_io.h"
#include "can/canport.h"
#include "can/simbus.h"
#include "live/live.h"
#include "n2k/mq2k.h"
#include "n2k/mq2k_fast_packet.h"
#include "n2k/n2k.h"
#include "n2k/n2k_codes.h"
#include "n2k/n2k_rx.h"
#include "n2k/pgn.h"
#include "os/clock.h"
#include "os/root.h"
#include "os/thread.h"
#include "os/timer.h"
#include "sim/bus/canbus.h"
#include "sim/bus/canlog.h"

// Every heap allocation of the process is counted, to show that none happens per frame.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
namespace {
// Atomic because any thread of the process may allocate. It is constant-initialised, so it is
// already valid when start-up code allocates before the constructors run.
std::atomic<unsigned long> g_allocations{0};
}
// These definitions take the place of the C library's allocator for the whole program, and
// operator new reaches malloc too, so containers are counted as well. Forwarding to the __libc_
// functions keeps the wrappers from calling themselves. free needs no wrapper, since the blocks
// still come from the C library's own heap. Relaxed order is enough for a plain tally.
extern "C" void* malloc(size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t a, size_t b) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(a, b);
}
extern "C" void* realloc(void* p, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace {

// A link with no port behind it, for the runs that hand frames straight to mq2k_input_frame and
// never call mq2k_start.
int no_link(void*) {
    return -1;
}
void no_close(void*) {}
int no_send(void*, const CanFrame*) {
    return -1;
}
int no_receive(void*, CanFrame*, uint32_t) {
    return -1;
}
int no_state(void*) {
    return CAN_STATE_ACTIVE;
}

// Builds a stack with the display's PGN table and handlers, so that a frame takes the same way
// into the live store as on the display. The pools are sized from the table first because
// mq2k_create takes their final sizes. The caller owns the result and ends it with mq2k_destroy.
Mq2kStack* display_stack(const Mq2kLink& link) {
    uint16_t pools[MQ2K_POOL_COUNT];
    mq2k_pool_requirements(pools, n2k_pgn_table.data(), N2K_TABLE_ENTRIES, 1);
    // Spare entries on top of what the table needs, one number per pool in the order of the pool
    // indices. The fifth pool gets no margin.
    const uint16_t margins[MQ2K_POOL_COUNT] = {100, 50, 10, 20, 0, 20};
    for (int i = 0; i < MQ2K_POOL_COUNT; ++i)
        pools[i] = static_cast<uint16_t>(pools[i] + margins[i]);
    Mq2kStack* s = mq2k_create(pools, link, 1);
    mq2k_install_table(s, n2k_pgn_table.data(), N2K_TABLE_ENTRIES);
    for (const N2kReceiveHandler& r : n2k_receive_handlers)
        mq2k_on_message(s, r.pgn, r.handler, nullptr);
    return s;
}

// Appends one message as the frames a sender would put on the bus. Without fast, the data must fit
// one frame of 8 bytes and sequence may be null. With fast, sequence must point to the sender's
// counter for that PGN, which moves on by one per message and wraps from 7 to 0.
void add_message(std::vector<CanFrame>* out, uint8_t priority, uint32_t pgn, uint8_t source,
                 const std::vector<uint8_t>& data, bool fast, uint8_t* sequence) {
    CanFrame f{};
    f.extended = 1;
    // Destination 255 is the global address, so the stack under test need not hold a particular
    // address to accept the message.
    f.id = mq2k_id_encode({priority, pgn, source, 255});
    if (!fast) {
        f.length = static_cast<uint8_t>(data.size());
        std::memcpy(f.data, data.data(), data.size());
        out->push_back(f);
        return;
    }
    // The first fast-packet frame carries 6 data bytes and the following ones 7, so 26 bytes take
    // 4 frames, 32 take 5 and 43 take 7.
    for (uint8_t i = 0; i < mq2k_fp_frame_count(data.size()); ++i) {
        mq2k_fp_frame(data.data(), data.size(), *sequence, i, f.data);
        f.length = 8;
        out->push_back(f);
    }
    *sequence = static_cast<uint8_t>((*sequence + 1) & 7);
}

// One second of a twin-engine boat: rapid engine data, navigation, tanks, steering, a fault
// bitmap, and traffic of PGNs the display does not take (position, a GNSS fast packet).
std::vector<CanFrame> one_second() {
    // The result is 85 frames: 50 from the five messages sent every tenth, 12 from the two
    // half-second rounds, 4 of course and speed, and 19 from the messages after the loop.
    std::vector<CanFrame> f;
    // One counter per fast-packet PGN, because the sequence number tells successive messages of
    // the same PGN and source apart.
    uint8_t seq_dynamic = 0, seq_faults = 0, seq_gnss = 0;
    // Multi-byte fields go least significant byte first, so the header word is split once here for
    // the messages that begin with it.
    const uint8_t eng_lo = HDR_ENGINE & 0xFF, eng_hi = HDR_ENGINE >> 8;
    for (int tenth = 0; tenth < 10; ++tenth) {
        for (uint8_t e = 0; e < 2; ++e) {
            // The first byte is the engine instance. The next two give the speed in quarter
            // revolutions: 0x4540 is 17728, which makes 4432 rpm.
            add_message(&f, 2, PGN_ENGINE_RAPID, 0x20, {e, 0x40, 0x45, 0xFF, 0xFF, 12, 0xFF, 0xFF},
                        false, nullptr);
        }
        add_message(&f, 2, PGN_VESSEL_HEADING, 0x52, {1, 0x10, 0x2F, 0xFF, 0x7F, 0x9C, 0xFE, 0xFD},
                    false, nullptr);
        add_message(&f, 2, PGN_RUDDER, 0x30, {0, 0xFF, 0xFF, 0xFF, 0x10, 0x01, 0xFF, 0xFF}, false,
                    nullptr);
        add_message(&f, 2, 129025, 0x50, {1, 2, 3, 4, 5, 6, 7, 8}, false, nullptr);
        if (tenth % 5 == 0) {
            // Bytes left at 0xFF stand for values that are not available. The instance is tenth /
            // 5, so engine 0 is sent at tenth 0 and engine 1 at tenth 5.
            std::vector<uint8_t> dynamic(26, 0xFF);
            dynamic[0] = static_cast<uint8_t>(tenth / 5);
            dynamic[5] = 0x1B;
            dynamic[6] = 0x8A;
            dynamic[9] = 0x18;
            dynamic[10] = 0x01;
            add_message(&f, 2, PGN_ENGINE_DYNAMIC, 0x20, dynamic, true, &seq_dynamic);
            add_message(&f, 2, PGN_TRANSMISSION_DYNAMIC, 0x20,
                        {0, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, nullptr);
            add_message(&f, 2, PGN_WATER_SPEED, 0x51, {0, 0x10, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                        false, nullptr);
        }
        if (tenth % 3 == 0)
            add_message(&f, 2, PGN_COG_SOG, 0x50, {0, 0xFC, 0x10, 0x2F, 0x06, 0x05, 0xFF, 0xFF},
                        false, nullptr);
    }
    add_message(&f, 3, PGN_WATER_DEPTH, 0x51, {0, 0x30, 0x07, 0, 0, 0xF4, 0x01, 0xFF}, false,
                nullptr);
    add_message(&f, 5, PGN_TEMPERATURE, 0x52, {0, 0, 0, 0x83, 0x72, 0xFF, 0xFF, 0xFF}, false,
                nullptr);
    for (uint8_t tank : {4, 5, 0x46}) {
        add_message(&f, 6, PGN_FLUID_LEVEL, 0x20, {tank, 0x30, 0x75, 0x70, 0x0E, 0, 0, 0xFF}, false,
                    nullptr);
    }
    add_message(&f, 6, PGN_STEERING_STATUS, 0x30, {eng_lo, eng_hi, 0, 0xFF, 0x00, 0x01, 0xFF, 0xFF},
                false, nullptr);
    add_message(&f, 6, PGN_THROTTLE_A, 0x40, {eng_lo, eng_hi, 0x04, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF},
                false, nullptr);
    std::vector<uint8_t> faults(32, 0);
    faults[0] = eng_lo;
    faults[1] = eng_hi;
    add_message(&f, 6, PGN_FAULT_BITS, 0x20, faults, true, &seq_faults);
    add_message(&f, 3, 129029, 0x50, std::vector<uint8_t>(43, 0x11), true, &seq_gnss);
    return f;
}

// Times the stack and handlers alone: frames go in on this thread, with no port, no bus and no
// waiting.
void BM_ReceivePath(benchmark::State& state) {
    timer_init(20);
    live_init();
    Mq2kStack* s = display_stack({nullptr, no_link, no_close, no_send, no_receive, no_state});
    const std::vector<CanFrame> frames = one_second();
    // The fast-packet PGNs of one_second are listed by hand, so a new one there must be added here
    // too. As it stands, 20 of 85 frames count, about 23.5 %.
    size_t fast = 0;
    for (const CanFrame& f : frames)
        fast += mq2k_id_decode(f.id).pgn == PGN_ENGINE_DYNAMIC ||
                mq2k_id_decode(f.id).pgn == PGN_FAULT_BITS || mq2k_id_decode(f.id).pgn == 129029;
    // A made-up millisecond clock that moves on by one per frame, so a pass spans 85 ms of stack
    // time rather than a second.
    uint32_t now = 1000;
    // Warm-up: the first messages of each sender take their reassembly slots.
    for (const CanFrame& f : frames)
        mq2k_input_frame(s, f, now++);
    // Taken after the warm-up, so that only allocations of the steady state count.
    const unsigned long before = g_allocations.load();
    uint64_t count = 0;
    for (auto _ : state) {
        for (const CanFrame& f : frames)
            mq2k_input_frame(s, f, now++);
        count += frames.size();
    }
    // Read before the counters below are filled in, because adding entries to state.counters
    // allocates too.
    const unsigned long allocations = g_allocations.load() - before;
    state.SetItemsProcessed(static_cast<int64_t>(count));
    state.counters["frames_per_pass"] = static_cast<double>(frames.size());
    state.counters["fast_packet_share_pct"] = 100.0 * static_cast<double>(fast) / frames.size();
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(count);
    state.counters["messages_delivered"] = mq2k_counters(s).messages_in;
    mq2k_destroy(s);
}
BENCHMARK(BM_ReceivePath)->Unit(benchmark::kMillisecond);

// ---- A recorded network, counted in instructions -------------------------------------------

// The board: one 600 MHz core, taken at one instruction per cycle, and a 250 kbit/s bus full of
// 8-byte extended frames (about 1,950 frames a second).
constexpr double kBoardHz = 600e6;
constexpr double kFullBusFramesPerSecond = 1950;
// Shared by the command line that starts the child process and by main, which recognises it.
constexpr const char* kCaptureRun = "--receive-capture";

// Run by BM_CaptureInstructions under callgrind: every frame of the capture, with its recorded
// time, through the receive path; only that loop is counted. Prints the number of frames.
int receive_capture(const char* path) {
    std::vector<CanLogFrame> frames;
    // The exit status 1 reaches the parent through std::system, which then reports the run as
    // skipped.
    if (!canlog_read_pcap(path, &frames) || frames.empty()) return 1;
    timer_init(20);
    live_init();
    Mq2kStack* s = display_stack({nullptr, no_link, no_close, no_send, no_receive, no_state});
    // Recorded microseconds become stack milliseconds starting at 1000: a frame 2500 µs after the
    // first gets 1002. The difference is unsigned, so no frame may be older than the first.
    const uint64_t t0 = frames.front().time_us;
    // Collection is off at the start (--collect-atstart=no), so this toggle turns it on and the
    // one after the loop turns it off. Reading the file, building the stack and printing stay out
    // of the total.
    CALLGRIND_TOGGLE_COLLECT;
    for (const CanLogFrame& f : frames)
        mq2k_input_frame(s, f.frame, static_cast<uint32_t>(1000 + (f.time_us - t0) / 1000));
    CALLGRIND_TOGGLE_COLLECT;
    std::printf("%zu\n", frames.size());
    mq2k_destroy(s);
    return 0;
}

// The event total of a callgrind output file ("totals:" or "summary:" line); 0 when absent.
double callgrind_total(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        for (const char* key : {"totals:", "summary:"}) {
            // Only a line that begins with the key counts. strtod skips the blanks after it and
            // stops at the end of the first number, so the first event column is the one returned.
            if (line.rfind(key, 0) == 0)
                return std::strtod(line.c_str() + std::strlen(key), nullptr);
        }
    }
    return 0;
}

// What the capture holds: frames per PGN and whether the display takes that PGN (a receive
// handler) or the stack drops it at its table. The per-frame figure is an average over this
// mix, so a capture mostly of PGNs the display ignores shows a cheap frame.
void print_capture_mix() {
    std::vector<CanLogFrame> frames;
    if (!canlog_read_pcap(HELM_N2K_CAPTURE, &frames) || frames.empty()) return;
    // An ordered map, so the table prints in ascending PGN order.
    std::map<uint32_t, size_t> by_pgn;
    for (const CanLogFrame& f : frames)
        ++by_pgn[mq2k_id_decode(f.frame.id).pgn];
    size_t taken = 0;
    std::printf("can0-3.pcap: %zu frames\n   PGN   frames  share  the display\n", frames.size());
    for (const auto& [pgn, n] : by_pgn) {
        bool handled = false;
        for (const N2kReceiveHandler& r : n2k_receive_handlers)
            handled = handled || r.pgn == pgn;
        if (handled) taken += n;
        std::printf("%6u %8zu %5.1f %%  %s\n", pgn, n, 100.0 * n / frames.size(),
                    handled ? "takes it" : "drops it (not in its table, or the stack's own)");
    }
    std::printf("frames of PGNs the display takes: %.1f %%\n", 100.0 * taken / frames.size());
}

// Starts this same program again under valgrind with kCaptureRun, then reads the instruction total
// from callgrind's file and the frame count from the child's redirected output.
void BM_CaptureInstructions(benchmark::State& state) {
    print_capture_mix();
    if (std::system("valgrind --version >/dev/null 2>&1") != 0) {
        state.SkipWithError("valgrind is not installed");
        return;
    }
    char self[4096] = {};
    // readlink writes no terminating zero; the zeroed buffer and the byte held back supply it.
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        state.SkipWithError("no path of this program");
        return;
    }
    char dir[] = "/tmp/bench_n2k-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string out = std::string(dir) + "/callgrind.out";
    const std::string count = std::string(dir) + "/frames";
    const std::string command = std::string("valgrind --tool=callgrind --collect-atstart=no") +
                                " --callgrind-out-file=" + out + " " + self + " " + kCaptureRun +
                                " " + HELM_N2K_CAPTURE + " >" + count + " 2>/dev/null";
    double instructions = 0, frames = 0;
    for (auto _ : state) {
        // Leaving the loop here keeps both figures at 0, which the check after the clean-up turns
        // into a skip.
        if (std::system(command.c_str()) != 0) break;
        instructions = callgrind_total(out);
        std::ifstream(count) >> frames;
    }
    if (std::system((std::string("rm -rf ") + dir).c_str()) != 0) {
        // a stale folder in /tmp is harmless
    }
    // Also keeps the division below from running with zero frames.
    if (instructions <= 0 || frames <= 0) {
        state.SkipWithError("the capture did not run under callgrind");
        return;
    }
    const double per_frame = instructions / frames;
    state.counters["frames"] = frames;
    state.counters["instructions_per_frame"] = per_frame;
    // At 10,000 instructions a frame, 1950 frames take 19.5 million of the 600 million cycles in a
    // second, or 3.25 %.
    state.counters["full_bus_core_pct"] = 100.0 * per_frame * kFullBusFramesPerSecond / kBoardHz;
    state.SetLabel(
        "can0-3.pcap; instructions of this machine; full bus 1950 frames/s on a "
        "600 MHz core at 1 instruction/cycle");
}
BENCHMARK(BM_CaptureInstructions)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- From the simulated bus into the store ---------------------------------------------------

int port_open(void*) {
    // Port 1 in all of these adapters, to match the run/can1 socket the benchmark's peer connects
    // to.
    return canport_open(1);
}
void port_close(void*) {
    canport_close(1);
}
int port_send(void*, const CanFrame* f) {
    return canport_send(1, f);
}
int port_receive(void*, CanFrame* f, uint32_t timeout_ms) {
    // canport_receive_any takes an array of ports, so the single port needs an address.
    const int port = 1;
    return canport_receive_any(&port, 1, f, nullptr, timeout_ms);
}
int port_state(void*) {
    return canport_state(1);
}

// A peer on the simulated bus writes an engine speed, and this thread polls the store until that
// value appears. The loop never feeds the stack itself; reception runs behind mq2k_start.
void BM_BusToStoreLatency(benchmark::State& state) {
    char dir[] = "/tmp/bench_n2k-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    root_set(dir);
    timer_init(20);
    live_init();
    if (!canbus_start(dir)) {
        state.SkipWithError("no simulated bus");
        return;
    }
    Mq2kStack* s =
        display_stack({nullptr, port_open, port_close, port_send, port_receive, port_state});
    mq2k_set_name(s, 0x80F0820000000001ull, 128);
    mq2k_start(s);
    const std::string path = std::string(dir) + "/run/can1";
    const int peer = simbus_connect(path.c_str(), "bench");
    os_sleep_ms(400);
    std::vector<double> latency_us;
    uint16_t raw = 1;
    for (auto _ : state) {
        // Runs through 1 to 60000 and back to 1, so two rounds in a row never send the same speed
        // and the value left from the last round cannot end the wait early.
        raw = static_cast<uint16_t>(raw % 60000 + 1);
        CanFrame f{};
        f.extended = 1;
        f.id = mq2k_id_encode({2, PGN_ENGINE_RAPID, 0x20, 255});
        f.length = 8;
        const uint8_t d[8] = {
            0,   static_cast<uint8_t>(raw), static_cast<uint8_t>(raw >> 8), 0xFF, 0xFF, 0x7F, 0xFF,
            0xFF};
        std::memcpy(f.data, d, 8);
        // Quarter steps of this size are exact in a float, which lets the loop compare with ==. A
        // raw value of 2 is 0.5 rpm.
        const float want = static_cast<float>(raw) * 0.25f;
        // Taken before the write, so the cost of sending is part of the latency.
        const uint64_t t0 = clock_us();
        can_io_write(peer, f);
        LiveRecord r{};
        // Polls without sleeping, since a sleep would be added to the figure. After a second it
        // gives up, and the elapsed time still goes in as that round's sample.
        for (;;) {
            live_get(&r, LIVE_ENGINE_SPEED, 0);
            if (live_value_as_float(r) == want) break;
            if (clock_us() - t0 > 1000000) break;
        }
        const double us = static_cast<double>(clock_us() - t0);
        latency_us.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    // The figures below are picked by position, so the samples must be in order: with 3000 of them
    // the median is entry 1500 and the 99th percentile entry 2970.
    std::sort(latency_us.begin(), latency_us.end());
    if (!latency_us.empty()) {
        state.counters["median_us"] = latency_us[latency_us.size() / 2];
        state.counters["p99_us"] =
            latency_us[std::min(latency_us.size() - 1, latency_us.size() * 99 / 100)];
        state.counters["max_us"] = latency_us.back();
    }
    // The stack goes before the bus its port is connected to, and the root is reset once nothing
    // uses it.
    close(peer);
    mq2k_destroy(s);
    canbus_stop();
    root_set(nullptr);
    std::string cleanup = std::string("rm -rf ") + dir;
    if (std::system(cleanup.c_str()) != 0) {
        // a stale folder in /tmp is harmless
    }
}
BENCHMARK(BM_BusToStoreLatency)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Checked before the benchmark library sees the arguments. The child must only replay the
    // capture; running the benchmarks there would start valgrind again.
    if (argc == 3 && std::strcmp(argv[1], kCaptureRun) == 0) return receive_capture(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
