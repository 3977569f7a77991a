// The board's figures in instructions: the real helmdisplay of the board build (build-arm) runs
// under qemu-arm, inside helmsim's device root with the simulated boat, and bench/qemu-plugin
// counts the instructions each of its threads executes between the entries of named functions.
// The same runs with this tree's own x86-64 helmdisplay under qemu-x86_64 give the figures
// beside them. board_probe (both trees) adds what the real program cannot isolate: the gauge
// frame with every value changing at once, and composition against a memcpy.
//
// A share is of the board's one 600 MHz core at one instruction per cycle (optimistic: the core
// stalls on memory): 10 M instructions per 60 Hz frame, 600 M per second of received frames.
// Kernel time (system calls, the panel's page flips) is in no figure but the receive path's at a
// full bus, whose system calls are counted and costed apart (see kBoardCallCycles).
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "can/can_io.h"
#include "can/simbus.h"
#include "n2k/mq2k_fast_packet.h"
#include "n2k/mq2k_id.h"
#include "n2k/n2k_codes.h"
#include "sim/bus/canlog.h"
#include "ui/fault_table.h"

namespace {

constexpr double kBoardHz = 600e6;
constexpr double kFrameInstructions = kBoardHz / 60.0;
constexpr double kFullBusFramesPerSecond = 1950;

// ---- Running a program under the counter -------------------------------------------------

struct Arch {
    const char* name;
    const char* qemu;
    std::string build;  // a build tree: helmdisplay and bench/board_probe
};

std::string self_dir() {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string path = n > 0 ? std::string(exe, static_cast<size_t>(n)) : "";
    return path.substr(0, path.rfind('/'));
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

int run(const std::string& command) {
    return std::system(command.c_str());
}

struct Hit {
    unsigned thread;
    size_t marker;
    uint64_t count;
    uint64_t calls = 0;                               // the thread's system calls so far
    std::vector<std::pair<int, uint64_t>> by_number;  // the same by call number
};

struct Counts {
    std::vector<std::string> markers;
    std::vector<Hit> hits;
};

bool read_counts(const std::string& path, Counts* out) {
    std::ifstream in(path);
    std::string kind;
    *out = Counts{};
    while (in >> kind) {
        if (kind == "marker") {
            size_t index = 0;
            std::string name, address;
            in >> index >> name >> address;
            out->markers.resize(std::max(out->markers.size(), index + 1));
            out->markers[index] = address == "0x0" ? "" : name;
        } else if (kind == "hit") {
            Hit h{};
            std::string rest;
            std::getline(in, rest);
            std::istringstream fields(rest);
            fields >> h.thread >> h.marker >> h.count >> h.calls;
            std::string item;
            while (fields >> item) {
                const size_t colon = item.find(':');
                if (colon != std::string::npos)
                    h.by_number.emplace_back(std::stoi(item.substr(0, colon)),
                                             std::stoull(item.substr(colon + 1)));
            }
            out->hits.push_back(h);
        } else {
            std::string rest;
            std::getline(in, rest);
        }
    }
    return !out->markers.empty();
}

size_t marker_index(const Counts& c, const std::string& name) {
    for (size_t i = 0; i < c.markers.size(); ++i) {
        if (c.markers[i] == name) return i;
    }
    return SIZE_MAX;
}

// For every entry of `from`, the instructions its thread executed until that thread next
// entered `to` (the same function or another).
std::vector<uint64_t> stretches(const Counts& c, const std::string& from, const std::string& to) {
    const size_t a = marker_index(c, from), b = marker_index(c, to);
    std::vector<uint64_t> out;
    if (a == SIZE_MAX || b == SIZE_MAX) return out;
    std::map<unsigned, uint64_t> open;
    for (const Hit& h : c.hits) {
        if (h.marker == b) {
            const auto it = open.find(h.thread);
            if (it != open.end()) {
                out.push_back(h.count - it->second);
                open.erase(it);
            }
        }
        if (h.marker == a) open[h.thread] = h.count;
    }
    return out;
}

struct Summary {
    double median = -1, max = -1, mean = -1;
    size_t n = 0;
};

Summary summarise(std::vector<uint64_t> v, size_t skip_front, size_t skip_back) {
    Summary s;
    if (v.size() <= skip_front + skip_back) return s;
    v = std::vector<uint64_t>(v.begin() + static_cast<ptrdiff_t>(skip_front),
                              v.end() - static_cast<ptrdiff_t>(skip_back));
    double sum = 0;
    for (uint64_t x : v)
        sum += static_cast<double>(x);
    s.n = v.size();
    s.mean = sum / static_cast<double>(v.size());
    std::sort(v.begin(), v.end());
    s.median = static_cast<double>(v[v.size() / 2]);
    s.max = static_cast<double>(v.back());
    return s;
}

std::string temp_dir() {
    char pattern[] = "/tmp/bench_board-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir != nullptr ? dir : "";
}

// HELM_BOARD_PROFILE=DIR: every run also writes the instructions per function of the stretches
// it measures (the counter's profile) to DIR/FIGURE-ARCH.txt, FIGURE the figure's name with
// its blanks as dashes; HELM_BOARD_PROFILE_HEAVIEST=1 makes it the profile of the heaviest of
// those stretches alone.
struct Profile {
    std::string path;  // empty: none
    uint64_t skip = 0, turns = 0;
    int stop = -1;  // the marker that ends each stretch, when not the next entry of the first
};

Profile profile_for(const char* figure, const Arch& arch, uint64_t skip, uint64_t turns, int stop) {
    const char* dir = std::getenv("HELM_BOARD_PROFILE");
    if (dir == nullptr || figure == nullptr) return {};
    std::string name = std::string(figure) + "-" + arch.name;
    for (char& c : name) {
        if (c == ' ' || c == '/' || c == ',' || c == '(' || c == ')') c = '-';
    }
    return {std::string(dir) + "/" + name + ".txt", skip, turns, stop};
}

// A shell script that runs the program under the emulator with the counter: what helmsim
// starts as the display (HELMSIM_DISPLAY), or what the probe runs as.
std::string counted_command(const Arch& arch, const std::string& program, const std::string& counts,
                            const std::vector<std::string>& marks, const Profile& profile = {}) {
    std::string plugin = self_dir() + "/qemu-plugin/libinsncount.so,out=" + counts;
    for (const std::string& m : marks)
        plugin += ",mark=" + m;
    if (!profile.path.empty()) {
        plugin += ",profile=" + profile.path + ",profile_skip=" + std::to_string(profile.skip) +
                  ",profile_turns=" + std::to_string(profile.turns);
        if (profile.stop >= 0) plugin += ",profile_stop=" + std::to_string(profile.stop);
        if (std::getenv("HELM_BOARD_PROFILE_HEAVIEST") != nullptr) plugin += ",profile_heaviest=1";
    }
    return std::string(arch.qemu) + " -plugin " + plugin + " " + program;
}

// ---- The probe -------------------------------------------------------------------------------

// The profile, if asked for, is of the stretches from the first marker to the last.
bool run_probe(const Arch& arch, const std::string& args, const std::vector<std::string>& marks,
               Counts* counts, const char* figure = nullptr) {
    const std::string dir = temp_dir();
    const std::string file = dir + "/counts";
    const std::string probe = arch.build + "/bench/board_probe";
    const Profile profile = profile_for(figure, arch, 0, 1000, static_cast<int>(marks.size()) - 1);
    const bool ok = run(counted_command(arch, probe + " " + args, file, marks, profile) + " >" +
                        dir + "/log 2>&1") == 0 &&
                    read_counts(file, counts);
    run("rm -rf " + dir);
    return ok;
}

// ---- The real program --------------------------------------------------------------------

struct DisplayRun {
    int product = 0;
    int start_page = 21;
    std::string boat = "cruise";
    bool faults = false;  // every engine-module fault active (177 pop-up rows)
    bool feed = false;    // new engine speed, trim, speed and fuel level every 5 ms
    std::string replay;   // a log canplay sends as fast as the display takes it
    int seconds = 12;     // of feeding or of plain running, after start-up
    std::vector<std::string> marks = {"page_frame_step"};
    bool paced = false;  // the replay at the log's own times instead
};

// The values of page 21 and 23, written to the bus as a node would: the engine module's 127488
// (engine speed, trim), the GPS's 129026 (speed over ground), a tank sender's 127505.
void feed_bus(const std::string& root, int seconds) {
    const int fd = simbus_connect((root + "/run/can1").c_str(), "bench");
    if (fd < 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    uint32_t i = 0;
    while (std::chrono::steady_clock::now() < until) {
        const uint32_t rpm = 1000 + (i * 370) % 4000;
        const uint32_t raw = rpm * 4;
        CanFrame f{};
        f.extended = 1;
        f.length = 8;
        f.id = mq2k_id_encode({2, 127488, 0x20, 255});
        const uint8_t engine[8] = {0,
                                   static_cast<uint8_t>(raw),
                                   static_cast<uint8_t>(raw >> 8),
                                   0xFF,
                                   0xFF,
                                   static_cast<uint8_t>(i % 100),
                                   0xFF,
                                   0xFF};
        std::memcpy(f.data, engine, 8);
        can_io_write(fd, f);
        const uint32_t sog = 500 + (i * 37) % 1500;  // 0.01 m/s
        f.id = mq2k_id_encode({2, 129026, 0x50, 255});
        const uint8_t cog_sog[8] = {
            0,    0xFC, 0x10, 0x2F, static_cast<uint8_t>(sog), static_cast<uint8_t>(sog >> 8),
            0xFF, 0xFF};
        std::memcpy(f.data, cog_sog, 8);
        can_io_write(fd, f);
        const uint32_t level = (10 + i % 80) * 250;  // 0.004 %
        // The capacity the boat's own sender of that tank reports (cruise: fuel1, 380 L): a
        // capacity that changes redraws the whole page, and the two senders would take turns.
        const uint32_t capacity = 3800;  // 0.1 L
        f.id = mq2k_id_encode({6, 127505, 0x70, 255});
        const uint8_t tank[8] = {4,
                                 static_cast<uint8_t>(level),
                                 static_cast<uint8_t>(level >> 8),
                                 static_cast<uint8_t>(capacity),
                                 static_cast<uint8_t>(capacity >> 8),
                                 0,
                                 0,
                                 0xFF};
        std::memcpy(f.data, tank, 8);
        can_io_write(fd, f);
        ++i;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(fd);
}

bool console_answers(const std::string& helmsim, const std::string& root) {
    return run(helmsim + " console " + root + " page >/dev/null 2>&1") == 0;
}

// The profile, if asked for, is of 300 main-loop turns after the first 150, or of the heaviest
// turn after the first 60; HELM_BOARD_PROFILE_SKIP=N skips N turns instead.
bool run_display(const Arch& arch, const DisplayRun& r, Counts* counts,
                 const char* figure = nullptr) {
    const std::string helmsim = self_dir() + "/../sim/helmsim";
    const std::string dir = temp_dir();
    const std::string root = dir + "/root";
    const std::string file = dir + "/counts";
    bool ok = run(helmsim + " root " + root + " --product " + std::to_string(r.product) +
                  " --start-page " + std::to_string(r.start_page) + " >/dev/null") == 0;
    const std::string wrapper = dir + "/display.sh";
    {
        std::ofstream w(wrapper);
        const bool heaviest = std::getenv("HELM_BOARD_PROFILE_HEAVIEST") != nullptr;
        const char* skip = std::getenv("HELM_BOARD_PROFILE_SKIP");
        const uint64_t first =
            skip != nullptr ? std::strtoull(skip, nullptr, 10) : (heaviest ? 60 : 150);
        w << "#!/bin/sh\nexec "
          << counted_command(arch, arch.build + "/helmdisplay", file, r.marks,
                             profile_for(figure, arch, first, heaviest ? UINT32_MAX : 300, -1))
          << "\n";
    }
    chmod(wrapper.c_str(), 0755);
    std::vector<std::string> args = {helmsim, "run", root, "--boat", r.boat};
    if (r.faults) {
        for (const FaultRow& row : fault_table) {
            if (row.group != FAULT_GROUP_EMM) continue;
            args.push_back("--fault");
            args.push_back("0:" + std::to_string(row.code));
        }
    }
    pid_t sim = -1;
    if (ok) {
        sim = fork();
        if (sim == 0) {
            const int log = open((dir + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            setenv("HELMSIM_DISPLAY", wrapper.c_str(), 1);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(helmsim.c_str(), argv.data());
            _exit(127);
        }
    }
    // Start-up under the emulator takes a while; the console answers once the loop runs.
    bool up = false;
    for (int i = 0; ok && i < 600 && !up; ++i) {
        up = console_answers(helmsim, root);
        if (!up) usleep(200000);
    }
    ok = ok && up;
    if (ok && !r.replay.empty()) {
        ok = run(helmsim + " canplay " + root + " " + r.replay + (r.paced ? "" : " --fast") +
                 " can1 >/dev/null 2>&1") == 0;
    } else if (ok && r.feed) {
        feed_bus(root, r.seconds);
    } else if (ok) {
        std::this_thread::sleep_for(std::chrono::seconds(r.seconds));
    }
    if (sim > 0) {
        kill(sim, SIGTERM);
        int status = 0;
        waitpid(sim, &status, 0);
    }
    ok = ok && read_counts(file, counts);
    if (!ok)
        std::fprintf(stderr, "bench_board: the %s run failed; log in %s\n", arch.name, dir.c_str());
    if (ok) run("rm -rf " + dir);
    return ok;
}

// ---- Received frames ---------------------------------------------------------------------

// The input thread over a replay, per received frame, its waits for the next frame included:
// (the thread's figure at the last frame - at the first) / (frames - 1), for its instructions
// and its system calls (all, and by number).
struct RxFigure {
    double instructions = -1;
    double calls = -1;
    std::map<int, double> by_number;
};

RxFigure per_received_frame(const Counts& c) {
    const size_t m = marker_index(c, "mq2k_input_frame");
    std::map<unsigned, std::vector<const Hit*>> by_thread;
    for (const Hit& h : c.hits) {
        if (h.marker == m) by_thread[h.thread].push_back(&h);
    }
    RxFigure f;
    size_t n = 0;
    for (const auto& [thread, v] : by_thread) {
        if (v.size() < 2 || v.size() <= n) continue;
        n = v.size();
        const double frames = static_cast<double>(n - 1);
        f.instructions = static_cast<double>(v.back()->count - v.front()->count) / frames;
        f.calls = static_cast<double>(v.back()->calls - v.front()->calls) / frames;
        f.by_number.clear();
        for (const auto& [number, calls] : v.back()->by_number)
            f.by_number[number] += static_cast<double>(calls) / frames;
        for (const auto& [number, calls] : v.front()->by_number)
            f.by_number[number] -= static_cast<double>(calls) / frames;
    }
    return f;
}

// The kinds of system call the input thread makes, by number: ARM EABI and x86-64.
enum CallKind { CALL_WAIT, CALL_READ, CALL_CLOCK, CALL_SLEEP, CALL_LOCK, CALL_OTHER, CALL_KINDS };
const char* const kCallKindNames[CALL_KINDS] = {"wait", "read", "clock", "sleep", "lock", "other"};

CallKind call_kind(bool arm, int number) {
    struct Known {
        int number;
        CallKind kind;
    };
    static const Known kArm[] = {
        {168, CALL_WAIT},  {336, CALL_WAIT},  {414, CALL_WAIT},  {297, CALL_READ},
        {365, CALL_READ},  {417, CALL_READ},  {263, CALL_CLOCK}, {403, CALL_CLOCK},
        {162, CALL_SLEEP}, {265, CALL_SLEEP}, {407, CALL_SLEEP}, {240, CALL_LOCK},
        {422, CALL_LOCK},
    };
    static const Known kX86[] = {
        {7, CALL_WAIT},    {271, CALL_WAIT}, {47, CALL_READ},   {299, CALL_READ},
        {228, CALL_CLOCK}, {35, CALL_SLEEP}, {230, CALL_SLEEP}, {202, CALL_LOCK},
    };
    for (const Known& k : arm ? std::vector<Known>(std::begin(kArm), std::end(kArm))
                              : std::vector<Known>(std::begin(kX86), std::end(kX86))) {
        if (k.number == number) return k.kind;
    }
    return CALL_OTHER;
}

// On ARM, glibc tries the 64-bit-time form of a call first and falls back to the old one when
// it is refused, as qemu-user 7.2 refuses recvmmsg_time64: a pair of one kind counts as one
// call each time (the larger count), since the board's kernel takes the first.
std::array<double, CALL_KINDS> calls_by_kind(const RxFigure& f, bool arm) {
    std::array<double, CALL_KINDS> kinds{};
    static const int kTime64Pairs[][2] = {
        {336, 414}, {365, 417}, {263, 403}, {265, 407}, {240, 422}};
    std::map<int, double> calls = f.by_number;
    if (arm) {
        for (const auto& pair : kTime64Pairs) {
            const double old_form = calls[pair[0]], new_form = calls[pair[1]];
            calls[pair[0]] = 0;
            calls[pair[1]] = std::max(old_form, new_form);
        }
    }
    for (const auto& [number, n] : calls)
        kinds[call_kind(arm, number)] += n;
    return kinds;
}

double calls_in_all(const std::array<double, CALL_KINDS>& kinds) {
    double n = 0;
    for (double k : kinds)
        n += k;
    return n;
}

// What one system call of each kind costs this machine's kernel in processor time (the thread's
// own clock: the time a sleep sleeps is not the processor's), in nanoseconds; and a wake-up (a
// thread blocked in poll woken by a frame), from a ping-pong between two threads over a socket
// pair, the process's processor time per wake-up less the calls each makes.
struct CallCosts {
    std::array<double, CALL_KINDS> ns{};
    double wakeup_ns = 0;
};

double cpu_ns(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double ns_per(int n, const std::function<void()>& call, clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
    const double start = cpu_ns(clock);
    for (int i = 0; i < n; ++i)
        call();
    return (cpu_ns(clock) - start) / n;
}

CallCosts measure_call_costs() {
    CallCosts c;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, sv) != 0) return c;
    CanFrame f{};
    f.extended = 1;
    f.length = 8;
    can_io_write(sv[1], f);
    struct pollfd p = {sv[0], POLLIN, 0};
    c.ns[CALL_WAIT] = ns_per(100000, [&] { poll(&p, 1, 0); });
    // Reads of one frame each, the writes that put them there measured apart.
    CanFrame got[32];
    double read_ns = 0;
    const double write_ns = ns_per(100, [&] { can_io_write(sv[1], f); });
    for (int round = 0; round < 500; ++round) {
        for (int i = 0; i < 100; ++i)
            can_io_write(sv[1], f);
        read_ns += ns_per(100, [&] { can_io_read_many(sv[0], got, 1, nullptr, nullptr); });
    }
    c.ns[CALL_READ] = read_ns / 500;
    c.ns[CALL_CLOCK] = ns_per(100000, [] {
        timespec ts{};
        syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
    });
    c.ns[CALL_SLEEP] = ns_per(100000, [] {
        timespec zero{};
        syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, &zero, nullptr);
    });
    int word = 0;
    c.ns[CALL_LOCK] = ns_per(100000, [&] { syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1); });
    c.ns[CALL_OTHER] = write_ns;
    while (can_io_read_many(sv[0], got, 32, nullptr, nullptr) > 0) {}
    // Ping-pong: each round trip is two wake-ups, each with a poll, a read and a write.
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        struct pollfd q = {sv[1], POLLIN, 0};
        CanFrame in[1];
        while (!stop.load()) {
            if (poll(&q, 1, 100) > 0 && can_io_read_many(sv[1], in, 1, nullptr, nullptr) > 0)
                can_io_write(sv[1], in[0]);
        }
    });
    const double trip_ns = ns_per(
        20000,
        [&] {
            can_io_write(sv[0], f);
            poll(&p, 1, 1000);
            can_io_read_many(sv[0], got, 1, nullptr, nullptr);
        },
        CLOCK_PROCESS_CPUTIME_ID);
    stop.store(true);
    echo.join();
    c.wakeup_ns = std::max(0.0, trip_ns / 2 - c.ns[CALL_WAIT] - c.ns[CALL_READ] - write_ns);
    close(sv[0]);
    close(sv[1]);
    return c;
}

// The board's kernel is not measured here: each call is taken at an assumed 3 µs (1,800 cycles
// at 600 MHz, lmbench's order for a system call with a socket or a sleep on a Cortex-A of that
// speed), and the clock at nothing where the kernel gives it in the vDSO, else as a call.
constexpr double kBoardCallCycles = 1800;

// A candump log of `messages` copies of one message, fast packets split into their frames.
std::string flood_log(const std::string& dir, const char* name, uint32_t pgn, uint8_t priority,
                      const std::vector<uint8_t>& data, bool fast, int messages) {
    const std::string path = dir + "/" + name + ".log";
    std::ofstream out(path);
    CanFrame f{};
    const uint32_t id = mq2k_id_encode({priority, pgn, 0x20, 255});
    uint64_t us = 0;
    for (int m = 0; m < messages; ++m) {
        std::vector<std::vector<uint8_t>> frames;
        if (!fast) {
            frames.push_back(data);
        } else {
            for (uint8_t i = 0; i < mq2k_fp_frame_count(data.size()); ++i) {
                mq2k_fp_frame(data.data(), data.size(), static_cast<uint8_t>(m & 7), i, f.data);
                frames.emplace_back(f.data, f.data + 8);
            }
        }
        for (const auto& bytes : frames) {
            char line[96];
            int n = std::snprintf(line, sizeof line, "(%llu.%06llu) can1 %08X#",
                                  static_cast<unsigned long long>(us / 1000000),
                                  static_cast<unsigned long long>(us % 1000000), id);
            for (uint8_t b : bytes)
                n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%02X", b);
            out << line << "\n";
            us += 520;
        }
    }
    return path;
}

// The capture's frames in their order with their times scaled so that they come at a full bus.
std::string full_bus_capture(const std::string& dir, const std::string& pcap) {
    std::vector<CanLogFrame> frames;
    if (!canlog_read_pcap(pcap, &frames) || frames.size() < 2) return "";
    const std::string path = dir + "/capture-full-bus.log";
    std::ofstream out(path);
    const double span = static_cast<double>(frames.back().time_us - frames.front().time_us);
    const double want = 1e6 * static_cast<double>(frames.size() - 1) / kFullBusFramesPerSecond;
    for (const CanLogFrame& f : frames) {
        const auto us = static_cast<uint64_t>(
            static_cast<double>(f.time_us - frames.front().time_us) * want / span);
        out << canlog_format_candump(f.frame, us, "can1") << "\n";
    }
    return path;
}

// The 130850 of the engine module with every fault of its own group set.
std::vector<uint8_t> all_engine_faults() {
    std::vector<uint8_t> d(32, 0);
    d[0] = HDR_ENGINE & 0xFF;
    d[1] = HDR_ENGINE >> 8;
    d[2] = static_cast<uint8_t>(FAULT_GROUP_EMM << 3);
    for (const FaultRow& r : fault_table) {
        if (r.group == FAULT_GROUP_EMM && r.code >= 1 && (r.code - 1) / 8 < 29)
            d[3 + (r.code - 1) / 8] |= static_cast<uint8_t>(1u << ((r.code - 1) % 8));
    }
    return d;
}

// ---- The table ---------------------------------------------------------------------------

std::string thousands(double v) {
    if (v < 0) return "-";
    const std::string digits = std::to_string(static_cast<long long>(std::llround(v)));
    std::string s;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
        s += digits[i];
    }
    return s;
}

void row(const char* figure, double arm, double share_pct, double x86, const char* what) {
    char share[32] = "-";
    if (share_pct >= 0) std::snprintf(share, sizeof share, "%.1f %%", share_pct);
    std::printf("%-58s %13s %9s %13s\n", figure, thousands(arm).c_str(), share,
                thousands(x86).c_str());
    std::printf("    %s\n", what);
}

double frame_share(double instructions) {
    return instructions < 0 ? -1 : 100.0 * instructions / kFrameInstructions;
}

double bus_share(double per_frame) {
    return per_frame < 0 ? -1 : 100.0 * per_frame * kFullBusFramesPerSecond / kBoardHz;
}

struct Both {
    double arm = -1, x86 = -1;
};

// The turns of the main loop of a run, without the first (start-up, the page's full draw, the
// values before the feed starts) and the last few (the shutdown).
Summary turns(const Counts& c) {
    const std::vector<uint64_t> v = stretches(c, "page_frame_step", "page_frame_step");
    return summarise(v, std::max<size_t>(60, v.size() / 5), 5);
}

}  // namespace

int main() {
    const char* board = std::getenv("HELM_BOARD_BUILD");
    const Arch arm{"ARM", "qemu-arm", board != nullptr ? board : HELM_BOARD_BUILD};
    const char* native = std::getenv("HELM_NATIVE_BUILD");
    const Arch x86{"x86-64", "qemu-x86_64", native != nullptr ? native : self_dir() + "/.."};
    // HELM_BOARD_ONLY=TEXT runs only the figures whose name holds TEXT.
    const char* only = std::getenv("HELM_BOARD_ONLY");
    const auto wanted = [&](const char* figure) {
        return only == nullptr || std::strstr(figure, only) != nullptr;
    };
    if (run("qemu-arm --version >/dev/null 2>&1") != 0 || !exists(arm.build + "/helmdisplay") ||
        !exists(arm.build + "/bench/board_probe")) {
        std::printf(
            "bench_board: skipped, needs qemu-user and the board build with its probe "
            "(make bench builds both)\n");
        return 0;
    }
    const Arch arches[2] = {arm, x86};

    std::printf(
        "Board figures: instructions executed by the emulated processor (qemu-user and "
        "bench/qemu-plugin), ARM = the board build (%s), x86-64 = this tree; share = ARM "
        "instructions on one 600 MHz core at 1 instruction/cycle, of a 60 Hz frame or of the "
        "core at a full bus (1,950 frames/s); no kernel time but where a row says it is included\n",
        arm.build.c_str());
    std::printf("%-58s %13s %9s %13s\n", "figure", "ARM", "share", "x86-64");

    // Gauge frames of the real program.
    struct Scene {
        const char* figure;
        DisplayRun run;
        const char* what;
        bool with_heaviest;
    };
    const Scene scenes[] = {
        {"gauge frame 320x240 page 21, values changing (program)",
         {0, 21, "cruise", false, true, "", 12},
         "median main-loop turn of helmdisplay (page_frame_step to page_frame_step: frame step, "
         "composition, page flip, watchdog, console, command files) while the bench writes "
         "new engine speed, trim, speed and fuel level every 5 ms; cruise boat",
         true},
        {"gauge frame 800x480 page 21, values changing (program)",
         {256, 21, "cruise", false, true, "", 15},
         "as above on the touch platform",
         true},
        {"gauge frame 800x480 page 23, values changing (program)",
         {256, 23, "cruise", false, true, "", 15},
         "as above, page 23",
         true},
        {"gauge page 320x240 page 21, nothing changing (program)",
         {0, 21, "cruise", false, false, "", 10},
         "median turn on the cruise boat without the bench's writes: its engine speed, speed "
         "and tanks hold steady, so no value changes",
         false},
        {"pop-up, 177 faults, 800x480 page 21 (program)",
         {256, 21, "cruise", true, true, "", 15},
         "median turn with every engine-module fault active, the pop-up over page 21, values "
         "changing as above",
         false},
    };
    std::map<std::string, Both> figures;
    for (const Scene& s : scenes) {
        if (!wanted(s.figure)) continue;
        Both b, heaviest;
        for (const Arch& a : arches) {
            Counts c;
            if (!run_display(a, s.run, &c, s.figure)) continue;
            const Summary t = turns(c);
            (a.name == arm.name ? b.arm : b.x86) = t.median;
            (a.name == arm.name ? heaviest.arm : heaviest.x86) = t.max;
        }
        figures[s.figure] = b;
        row(s.figure, b.arm, frame_share(b.arm), b.x86, s.what);
        if (s.with_heaviest)
            row("  the heaviest turn of that run", heaviest.arm, frame_share(heaviest.arm),
                heaviest.x86, "the largest turn after start-up");
        std::fflush(stdout);
    }
    const Both& changing = figures[scenes[0].figure];
    const Both& still = figures[scenes[3].figure];
    if (changing.arm > 0 && still.arm > 0) {
        std::printf(
            "    nothing changing is %.1f %% of the changing frame on ARM, %.1f %% on "
            "x86-64\n",
            100.0 * still.arm / changing.arm, 100.0 * still.x86 / changing.x86);
    }
    const Both& plain = figures[scenes[1].figure];
    const Both& popup = figures[scenes[4].figure];
    if (plain.arm > 0 && popup.arm > 0) {
        std::printf("    the pop-up adds %.1f %% to the 800x480 frame on ARM, %.1f %% on x86-64\n",
                    100.0 * (popup.arm / plain.arm - 1.0), 100.0 * (popup.x86 / plain.x86 - 1.0));
    }

    // The probe: every value at once, and composition.
    struct ProbeScene {
        const char* figure;
        const char* args;
        const char* from;
        const char* what;
    };
    const ProbeScene probes[] = {
        {"gauge frame 320x240 page 21, every value changing (probe)", "frames 21 320 0",
         "probe_changing_frame",
         "board_probe: key bar step, frame step and composition, every value of the page new "
         "each frame (each drawn once before), median of 40"},
        {"gauge frame 800x480 page 21, every value changing (probe)", "frames 21 800 0",
         "probe_changing_frame", "as above, 800x480"},
        {"gauge frame 800x480 page 23, every value changing (probe)", "frames 23 800 0",
         "probe_changing_frame", "as above, page 23"},
        {"gauge frame 320x240 page 21, nothing changing (probe)", "frames 21 320 0",
         "probe_still_frame", "board_probe: the same frames with no value changing"},
        {"pop-up, 177 faults, 800x480 page 21 (probe)", "frames 21 800 1", "probe_changing_frame",
         "board_probe: every value changing under the pop-up"},
        {"full redraw 320x240 page 21 (probe)", "frames 21 320 0", "probe_redraw_frame",
         "board_probe: the frame that draws the whole page again, as a page change does, its "
         "glyphs rendered before (median of 10)"},
        {"full redraw 800x480 page 21 (probe)", "frames 21 800 0", "probe_redraw_frame",
         "as above, 800x480"},
    };
    const std::vector<std::string> probe_marks = {"probe_changing_frame", "probe_still_frame",
                                                  "probe_redraw_frame", "probe_end"};
    for (const ProbeScene& p : probes) {
        if (!wanted(p.figure)) continue;
        Both b;
        for (const Arch& a : arches) {
            Counts c;
            // The stretch's own marker first: the profile's window opens there.
            std::vector<std::string> marks = {p.from};
            for (const std::string& m : probe_marks) {
                if (m != p.from) marks.push_back(m);
            }
            if (!run_probe(a, p.args, marks, &c, p.figure)) continue;
            (a.name == arm.name ? b.arm : b.x86) =
                summarise(stretches(c, p.from, "probe_end"), 0, 0).median;
        }
        row(p.figure, b.arm, frame_share(b.arm), b.x86, p.what);
        std::fflush(stdout);
    }

    Both compose[2], copy[2];
    for (const Arch& a : arches) {
        Counts c;
        if (!wanted("full-panel composition")) break;
        if (!run_probe(a, "compose", {"probe_compose", "probe_copy", "probe_end"}, &c)) continue;
        const auto composed = stretches(c, "probe_compose", "probe_copy");
        const auto copied = stretches(c, "probe_copy", "probe_end");
        for (int size = 0; size < 2; ++size) {
            const std::vector<uint64_t> cv(
                composed.begin() + 5 * size,
                composed.begin() + std::min<size_t>(composed.size(), 5 * size + 5));
            const std::vector<uint64_t> mv(
                copied.begin() + 5 * size,
                copied.begin() + std::min<size_t>(copied.size(), 5 * size + 5));
            (a.name == arm.name ? compose[size].arm : compose[size].x86) =
                summarise(cv, 0, 0).median;
            (a.name == arm.name ? copy[size].arm : copy[size].x86) = summarise(mv, 0, 0).median;
        }
    }
    const char* sizes[2] = {"320x240", "800x480"};
    for (int size = 0; size < 2 && wanted("full-panel composition"); ++size) {
        char figure[96], what[160];
        std::snprintf(figure, sizeof figure, "full-panel composition %s (probe)", sizes[size]);
        std::snprintf(what, sizeof what,
                      "gfx_compose of the whole panel, a gauge-like foreground; memcpy of the "
                      "same bytes: ARM %s, x86-64 %s; ratio ARM %.2fx, x86-64 %.2fx",
                      thousands(copy[size].arm).c_str(), thousands(copy[size].x86).c_str(),
                      compose[size].arm / copy[size].arm, compose[size].x86 / copy[size].x86);
        row(figure, compose[size].arm, frame_share(compose[size].arm), compose[size].x86, what);
        std::fflush(stdout);
    }

    // The receive path: the input thread of the real program.
    const std::string dir = temp_dir();
    DisplayRun quiet;
    quiet.boat = dir + "/quiet.boat";
    quiet.marks = {"mq2k_input_frame"};
    {
        std::ofstream boat(quiet.boat);
        boat << "description = the display alone on the bus: only the replayed frames\n"
                "engines = 1\nrunning = no\n"
                "absent = engine gps depth compass steering throttle display2\n";
    }
    const std::vector<uint8_t> engine = {0, 0x40, 0x45, 0xFF, 0xFF, 12, 0xFF, 0xFF};
    struct RxScene {
        const char* figure;
        std::string log;
        std::string full_bus;  // the same frames at a full bus
        const char* what;
    };
    const RxScene rx[] = {
        {"input thread per received frame, recorded capture", HELM_N2K_CAPTURE,
         full_bus_capture(dir, HELM_N2K_CAPTURE),
         "the whole input thread (receive, dispatch, handlers, store) from the first frame of "
         "can0-3.pcap replayed as fast as taken to the last, per frame"},
        {"input thread per received frame, 127488 flood",
         flood_log(dir, "engine", 127488, 2, engine, false, 6000), "",
         "as above, 6,000 engine rapid updates"},
        {"input thread per received frame, 130850 flood",
         flood_log(dir, "faults", 130850, 6, all_engine_faults(), true, 1200), "",
         "as above, 1,200 fault bitmaps with every engine-module fault set (5 frames each)"},
    };
    const CallCosts costs = measure_call_costs();
    bool explained = false;
    for (const RxScene& s : rx) {
        if (!wanted(s.figure)) continue;
        Both b;
        DisplayRun r = quiet;
        r.replay = s.log;
        for (const Arch& a : arches) {
            Counts c;
            if (!run_display(a, r, &c)) continue;
            (a.name == arm.name ? b.arm : b.x86) = per_received_frame(c).instructions;
        }
        row(s.figure, b.arm, bus_share(b.arm), b.x86, s.what);
        // The same mix at a full bus, as the board meets it: instructions and the kernel's calls.
        r.replay = s.full_bus.empty() ? s.log : s.full_bus;
        r.paced = true;
        RxFigure at[2];
        for (int i = 0; i < 2; ++i) {
            Counts c;
            if (run_display(arches[i], r, &c)) at[i] = per_received_frame(c);
        }
        const auto arm_calls = calls_by_kind(at[0], true);
        const auto x86_calls = calls_by_kind(at[1], false);
        double board_kernel = 0, board_kernel_no_vdso = 0, x86_kernel_ns = 0;
        for (int k = 0; k < CALL_KINDS; ++k) {
            if (k != CALL_CLOCK) board_kernel += arm_calls[k] * kBoardCallCycles;
            board_kernel_no_vdso += arm_calls[k] * kBoardCallCycles;
            x86_kernel_ns += x86_calls[k] * costs.ns[k];
        }
        x86_kernel_ns += x86_calls[CALL_WAIT] * costs.wakeup_ns;
        row("  at a full bus (1,950 frames/s), instructions", at[0].instructions,
            bus_share(at[0].instructions), at[1].instructions,
            s.full_bus.empty()
                ? "the same log at its own times, 520 us apart"
                : "the capture's frames at its own order, times scaled to a full bus");
        char what[512];
        std::snprintf(what, sizeof what,
                      "calls per frame, ARM / x86-64: wait %.2f / %.2f, read %.2f / %.2f, clock "
                      "%.2f / %.2f, sleep %.2f / %.2f, lock %.2f / %.2f, other %.2f / %.2f",
                      arm_calls[CALL_WAIT], x86_calls[CALL_WAIT], arm_calls[CALL_READ],
                      x86_calls[CALL_READ], arm_calls[CALL_CLOCK], x86_calls[CALL_CLOCK],
                      arm_calls[CALL_SLEEP], x86_calls[CALL_SLEEP], arm_calls[CALL_LOCK],
                      x86_calls[CALL_LOCK], arm_calls[CALL_OTHER], x86_calls[CALL_OTHER]);
        row("  kernel calls per 100 frames", 100 * calls_in_all(arm_calls), -1,
            100 * calls_in_all(x86_calls), what);
        std::snprintf(what, sizeof what,
                      "the instructions and the calls at %.0f cycles each (assumed), the clock "
                      "from the vDSO; %.2f %% with the clock as a call too. x86-64: %.0f ns of "
                      "calls per frame on this machine's kernel (measured), %.2f %% of one of its "
                      "cores at a full bus",
                      kBoardCallCycles, bus_share(at[0].instructions + board_kernel_no_vdso),
                      x86_kernel_ns, 100.0 * (x86_kernel_ns * kFullBusFramesPerSecond) / 1e9);
        row("  board share at a full bus, kernel included", at[0].instructions + board_kernel,
            bus_share(at[0].instructions + board_kernel), -1, what);
        if (!explained) {
            explained = true;
            std::printf(
                "    calls counted by the plugin in the input thread of the program under "
                "qemu-user; this machine's cost per call without blocking, ns: wait %.0f, read "
                "%.0f, clock %.0f, sleep %.0f, lock %.0f, other (a write) %.0f; a wake-up "
                "%.0f, counted once per wait\n",
                costs.ns[CALL_WAIT], costs.ns[CALL_READ], costs.ns[CALL_CLOCK],
                costs.ns[CALL_SLEEP], costs.ns[CALL_LOCK], costs.ns[CALL_OTHER], costs.wakeup_ns);
        }
        std::fflush(stdout);
    }
    run("rm -rf " + dir);
    return 0;
}
