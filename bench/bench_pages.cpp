// Figures for the gauge pages: one frame of the heaviest page with every value changing (time,
// and instructions from callgrind with their share of a frame on the board's CPU), the road from
// a 127488 frame on the simulated bus to the new engine speed in the composed panel, in frames,
// and the resident memory of the running display with all its pages.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/resident.h"
#include "can/can_io.h"
#include "can/canport.h"
#include "can/simbus.h"
#include "core/layers.h"
#include "gfx/canvas.h"
#include "gfx/text.h"
#include "live/live.h"
#include "n2k/mq2k.h"
#include "n2k/n2k.h"
#include "n2k/n2k_rx.h"
#include "n2k/pgn.h"
#include "os/clock.h"
#include "os/root.h"
#include "os/thread.h"
#include "os/timer.h"
#include "sim/bus/canbus.h"
#include "storage/settings.h"
#include "storage/settings_store.h"
#include "ui/page.h"
#include "ui/pages_register.h"
#include "ui/widgets/key_bar.h"

namespace {

std::string temp_dir() {
    char pattern[] = "/tmp/bench_pages-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir != nullptr ? dir : "";
}

void remove_dir(const std::string& dir) {
    if (dir.empty()) return;
    if (std::system(("rm -rf " + dir).c_str()) != 0) {
        // a stale folder in /tmp is harmless
    }
}

std::string self_path() {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, static_cast<size_t>(n)) : "";
}

// The display's user interface without devices: settings on a temporary root, the live store,
// the canvas of the given panel, the fonts and every page. The front keys are not read (the
// bar's step runs with no key down), so nothing but the frame's own work is measured.
struct PagesRig {
    std::string root;
    std::vector<uint16_t> back;
    explicit PagesRig(int32_t w, int32_t h) : root(temp_dir()) {
        root_set(root.c_str());
        std::system(("mkdir -p " + root + "/app/data/config").c_str());
        timer_init(20);
        page_manager_init(100, 100, 50);
        live_init();
        layers_connect();  // the texts follow the record as at start-up
        settings_store_open();
        settings_apply();
        gfx_canvas_init(w, h);
        gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT);
        key_bar_init();
        page_hook_remove(PAGE_HOOK_FRAME_START, key_bar_frame);
        pages_register_all();
        back.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    }
    ~PagesRig() {
        settings_store_close();
        root_set(nullptr);
        remove_dir(root);
    }
    void frame(uint32_t now_ms) {
        key_bar_step(0, now_ms);
        page_frame_step();
        gfx_compose(back.data());
    }
};

// Every value pages 22 and 27 read, new each frame.
void change_values(uint32_t i) {
    const float f = static_cast<float>(i % 97);
    const struct {
        int32_t id;
        float base;
    } values[] = {
        {LIVE_SOG, 10.0f},         {LIVE_ENGINE_SPEED, 1000.0f},   {LIVE_TRIM_POSITION, 1.0f},
        {LIVE_FUEL_RATE, 1.0f},    {LIVE_TOTAL_FUEL_RATE, 2.0f},   {LIVE_ENGINE_LOAD, 1.0f},
        {LIVE_FUEL_LEVEL_1, 1.0f}, {LIVE_FUEL_CAPACITY_1, 100.0f}, {LIVE_FUEL_ECONOMY, 5.0f},
        {LIVE_RANGE, 100.0f},      {LIVE_FUEL_REMAINING, 50.0f},   {LIVE_GEAR, 0.0f},
    };
    for (const auto& v : values) {
        const float x = v.base + f * (v.id == LIVE_ENGINE_SPEED ? 37.0f : 0.7f);
        live_set_float(v.id, 0, &x);
    }
}

constexpr int32_t kHeaviest[] = {PAGE_GAUGES_7, PAGE_GAUGES_2};

// Frame step and composition of page 27 or 22 with every value changing; args: page, width.
void BM_GaugeFrame(benchmark::State& state) {
    const int32_t page = static_cast<int32_t>(state.range(0));
    const int32_t w = static_cast<int32_t>(state.range(1));
    PagesRig rig(w, w == 800 ? 480 : 240);
    page_show(page);
    uint32_t i = 0;
    for (int k = 0; k < 3; ++k)
        rig.frame(i++);
    for (auto _ : state) {
        change_values(i);
        rig.frame(i * 16);
        ++i;
    }
}
BENCHMARK(BM_GaugeFrame)
    ->Args({PAGE_GAUGES_7, 320})
    ->Args({PAGE_GAUGES_2, 320})
    ->Args({PAGE_GAUGES_7, 800})
    ->Args({PAGE_GAUGES_2, 800})
    ->Unit(benchmark::kMicrosecond);

// Run as the child of BM_GaugeFrameInstructions under callgrind: frames of one page.
void run_frames(int32_t page, int32_t width, int frames) {
    PagesRig rig(width, width == 800 ? 480 : 240);
    page_show(page);
    for (int i = 0; i < frames; ++i) {
        change_values(static_cast<uint32_t>(i));
        rig.frame(static_cast<uint32_t>(i) * 16);
    }
}

// Total instructions of a callgrind run of this program drawing `frames` frames of a page.
double callgrind_instructions(int32_t page, int32_t width, int frames) {
    const std::string dir = temp_dir();
    const std::string out = dir + "/callgrind.out";
    const std::string command = "HELM_PAGES_FRAMES=" + std::to_string(frames) +
                                " HELM_PAGES_PAGE=" + std::to_string(page) +
                                " HELM_PAGES_WIDTH=" + std::to_string(width) +
                                " valgrind --tool=callgrind --callgrind-out-file=" + out + " " +
                                self_path() + " >/dev/null 2>&1";
    double total = -1;
    if (std::system(command.c_str()) == 0) {
        std::ifstream file(out);
        std::string line;
        while (std::getline(file, line)) {
            if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
                total = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
        }
    }
    remove_dir(dir);
    return total;
}

// Instructions per frame: the difference of two runs, so that start-up does not count. The
// share assumes the board's 600 MHz core retires one instruction per cycle (single issue, no
// stalls); cache misses on the board only add to it.
void BM_GaugeFrameInstructions(benchmark::State& state) {
    const int32_t page = static_cast<int32_t>(state.range(0));
    const int32_t width = static_cast<int32_t>(state.range(1));
    double per_frame = -1;
    for (auto _ : state) {
        const double few = callgrind_instructions(page, width, 20);
        const double many = callgrind_instructions(page, width, 220);
        if (few > 0 && many > 0) per_frame = (many - few) / 200.0;
    }
    if (per_frame < 0) {
        state.SkipWithError("valgrind did not run");
        return;
    }
    state.counters["instructions_per_frame"] = per_frame;
    const double seconds = per_frame / 600e6;
    state.counters["share_of_60Hz_frame_at_600MHz_pct"] = 100.0 * seconds * 60.0;
}
BENCHMARK(BM_GaugeFrameInstructions)
    ->ArgNames({"page", "width"})
    ->Args({PAGE_GAUGES_7, 320})
    ->Args({PAGE_GAUGES_2, 320})
    ->Args({PAGE_GAUGES_7, 800})
    ->Args({PAGE_GAUGES_2, 800})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- From the simulated bus to the panel -----------------------------------------------------

int port_open(void*) {
    return canport_open(1);
}
void port_close(void*) {
    canport_close(1);
}
int port_send(void*, const CanFrame* f) {
    return canport_send(1, f);
}
int port_receive(void*, CanFrame* f, uint32_t timeout_ms) {
    const int port = 1;
    return canport_receive_any(&port, 1, f, nullptr, timeout_ms);
}
int port_state(void*) {
    return canport_state(1);
}

Mq2kStack* display_stack(const Mq2kLink& link) {
    uint16_t pools[MQ2K_POOL_COUNT];
    mq2k_pool_requirements(pools, n2k_pgn_table.data(), N2K_TABLE_ENTRIES, 1);
    const uint16_t margins[MQ2K_POOL_COUNT] = {100, 50, 10, 20, 0, 20};
    for (int i = 0; i < MQ2K_POOL_COUNT; ++i)
        pools[i] = static_cast<uint16_t>(pools[i] + margins[i]);
    Mq2kStack* s = mq2k_create(pools, link, 1);
    mq2k_install_table(s, n2k_pgn_table.data(), N2K_TABLE_ENTRIES);
    for (const N2kReceiveHandler& r : n2k_receive_handlers)
        mq2k_on_message(s, r.pgn, r.handler, nullptr);
    return s;
}

CanFrame engine_frame(uint32_t rpm) {
    const uint32_t raw = rpm * 4;  // 0.25 rpm per bit
    CanFrame f{};
    f.extended = 1;
    f.id = mq2k_id_encode({2, PGN_ENGINE_RAPID, 0x20, 255});
    f.length = 8;
    const uint8_t d[8] = {
        0, static_cast<uint8_t>(raw), static_cast<uint8_t>(raw >> 8), 0xFF, 0xFF, 0x7F, 0xFF, 0xFF};
    std::memcpy(f.data, d, 8);
    return f;
}

// The engine-speed cell of page 21 on the 320 x 240 panel.
uint64_t cell_hash(const std::vector<uint16_t>& back) {
    uint64_t h = 1469598103934665603ull;
    for (int y = 110; y < 214; ++y) {
        for (int x = 2; x < 191; ++x)
            h = (h ^ back[static_cast<size_t>(y * 320 + x)]) * 1099511628211ull;
    }
    return h;
}

// The main loop at the panel's 60 Hz; each change is written to the bus at a random point of a
// frame, and the frames until the composed panel shows it are counted (1: the next frame).
void BM_BusToPixelFrames(benchmark::State& state) {
    PagesRig rig(320, 240);
    if (!canbus_start(rig.root)) {
        state.SkipWithError("no simulated bus");
        return;
    }
    Mq2kStack* s =
        display_stack({nullptr, port_open, port_close, port_send, port_receive, port_state});
    mq2k_set_name(s, 0x80F0820000000001ull, 128);
    mq2k_start(s);
    const std::string path = rig.root + "/run/can1";
    const int peer = simbus_connect(path.c_str(), "bench");
    os_sleep_ms(400);
    page_show(PAGE_GAUGES_1);
    constexpr uint64_t kFrameUs = 16667;
    uint64_t next_frame = clock_us();
    const auto paced_frame = [&] {
        const uint64_t now = clock_us();
        if (next_frame > now) usleep(static_cast<useconds_t>(next_frame - now));
        next_frame += kFrameUs;
        rig.frame(static_cast<uint32_t>(clock_us() / 1000));
    };
    can_io_write(peer, engine_frame(500));
    for (int i = 0; i < 10; ++i)
        paced_frame();
    std::map<int, int> histogram;
    std::vector<int> frames_taken;
    uint32_t seed = 12345;
    int change = 0;
    for (auto _ : state) {
        const uint64_t before = cell_hash(rig.back);
        // Steps of 1000 rpm and more jump the smoothing, so the change shows in full at once.
        const uint32_t rpm = 1000 + static_cast<uint32_t>(change++ % 5) * 1000;
        seed = seed * 1103515245u + 12345u;
        const uint64_t phase = (seed >> 8) % kFrameUs;
        const uint64_t now = clock_us();
        if (next_frame > now + phase) usleep(static_cast<useconds_t>(next_frame - now - phase));
        can_io_write(peer, engine_frame(rpm));
        int frames = 0;
        while (frames < 60) {
            paced_frame();
            ++frames;
            if (cell_hash(rig.back) != before) break;
        }
        ++histogram[frames];
        frames_taken.push_back(frames);
    }
    std::sort(frames_taken.begin(), frames_taken.end());
    if (!frames_taken.empty()) {
        state.counters["p50_frames"] = frames_taken[frames_taken.size() / 2];
        state.counters["p99_frames"] =
            frames_taken[std::min(frames_taken.size() - 1, frames_taken.size() * 99 / 100)];
        state.counters["max_frames"] = frames_taken.back();
    }
    std::ostringstream line;
    line << "bus to pixel, frames after the write until the panel shows it:";
    for (const auto& [frames, count] : histogram)
        line << "  " << frames << ": " << count;
    std::printf("%s\n", line.str().c_str());
    close(peer);
    mq2k_destroy(s);
    canbus_stop();
}
BENCHMARK(BM_BusToPixelFrames)->Iterations(1000)->Unit(benchmark::kMillisecond);

// ---- The running display ---------------------------------------------------------------------

long display_rss_kb(const std::string& helmsim, const std::string& product, bool tour) {
    const std::string root = temp_dir();
    long kb = -1;
    if (root.empty() ||
        std::system(
            (helmsim + " root " + root + " --product " + product + " >/dev/null").c_str()) != 0)
        return kb;
    const pid_t sim = fork();
    if (sim == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execl(helmsim.c_str(), "helmsim", "run", root.c_str(), "--seconds", "12", "--boat",
              "cruise", nullptr);
        _exit(127);
    }
    pid_t display = -1;
    for (int i = 0; i < 100 && display <= 0; ++i) {
        usleep(50000);
        std::ifstream pid_file(root + "/run/helmdisplay.pid");
        pid_file >> display;
    }
    usleep(2000000);
    // Every gauge page drawn once (the keys reach them on the keypad panel).
    if (tour) {
        for (const char* key : {"3", "3", "4", "2", "2", "2", "3", "5", "4"}) {
            const std::string tap = helmsim + " key " + root + " " + key + " tap >/dev/null 2>&1";
            if (std::system(tap.c_str()) != 0) break;
        }
        usleep(500000);
    }
    kb = rss_without_panel_kb(display);
    kill(sim, SIGTERM);
    int st = 0;
    waitpid(sim, &st, 0);
    remove_dir(root);
    return kb;
}

// Resident memory of helmdisplay with every page registered, after the pages were shown,
// without the simulated panel file it maps.
void BM_DisplayResidentWithPages(benchmark::State& state) {
    std::string dir = self_path();
    dir = dir.substr(0, dir.rfind('/'));
    const std::string helmsim = dir + "/../sim/helmsim";
    long keypad = -1, touch = -1;
    for (auto _ : state) {
        keypad = display_rss_kb(helmsim, "0", true);
        touch = display_rss_kb(helmsim, "256", false);
    }
    state.counters["rss_320x240_no_panel_MB"] = static_cast<double>(keypad) / 1024.0;
    state.counters["rss_800x480_no_panel_MB"] = static_cast<double>(touch) / 1024.0;
}
BENCHMARK(BM_DisplayResidentWithPages)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (const char* frames = std::getenv("HELM_PAGES_FRAMES")) {
        const char* page = std::getenv("HELM_PAGES_PAGE");
        const char* width = std::getenv("HELM_PAGES_WIDTH");
        run_frames(page != nullptr ? std::atoi(page) : PAGE_GAUGES_7,
                   width != nullptr ? std::atoi(width) : 320, std::atoi(frames));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
