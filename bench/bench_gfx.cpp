// Drawing figures: full-panel composition against a memcpy of the same bytes (with the vector
// path and with the plain one), merging of many
// changed rectangles, a cached and an uncached gauge value, and resident memory with the canvas
// and fonts of the 800 x 480 platform.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/resident.h"
#include "gfx/canvas.h"
#include "gfx/changes.h"
#include "gfx/shortcuts.h"
#include "gfx/text.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A foreground with transparent and opaque runs, as a gauge page has.
void paint_layers(int32_t w, int32_t h) {
    gfx_canvas_init(w, h);
    gfx_fill_layer(0x0841, GFX_LAYER_BACKGROUND);
    gfx_fill_layer(GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    for (int32_t y = 0; y < h; y += 7)
        gfx_fill_rect(-1, (y * 13) % w, y, (y * 13) % w + w / 3, y + 3, 0xFFFE, 100, 2);
}

// Args: width, height, and 1 for the vector path (AVX2 here), 0 for the plain one the board
// build takes on a processor without NEON.
void BM_ComposeFullPanel(benchmark::State& state) {
    const auto w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    gfx_set_shortcuts(state.range(2) != 0 ? GFX_SHORTCUT_ALL
                                          : GFX_SHORTCUT_ALL & ~GFX_SHORTCUT_VECTORS);
    paint_layers(w, h);
    std::vector<uint16_t> back(static_cast<size_t>(w) * h), src(back.size(), 0x1234);
    double compose = 0, copy = 0;
    for (auto _ : state) {
        gfx_mark_changed(0, 0, w - 1, h - 1);
        auto t = Clock::now();
        gfx_compose(back.data());
        compose += seconds_since(t);
        t = Clock::now();
        std::memcpy(back.data(), src.data(), back.size() * 2);
        benchmark::ClobberMemory();
        copy += seconds_since(t);
    }
    state.counters["compose_us"] = compose / static_cast<double>(state.iterations()) * 1e6;
    state.counters["memcpy_us"] = copy / static_cast<double>(state.iterations()) * 1e6;
    state.counters["ratio"] = compose / copy;
    gfx_set_shortcuts(GFX_SHORTCUT_ALL);
}
// The ratio moves with what else the machine runs: the median of five runs is the figure.
BENCHMARK(BM_ComposeFullPanel)
    ->ArgNames({"w", "h", "vectors"})
    ->Args({320, 240, 1})
    ->Args({800, 480, 1})
    ->Args({320, 240, 0})
    ->Args({800, 480, 0})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

std::vector<gfx_rect> scattered(int n, int32_t w, int32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<gfx_rect> r;
    for (int i = 0; i < n; ++i) {
        const auto x = static_cast<int32_t>(rng() % static_cast<unsigned>(w - 16));
        const auto y = static_cast<int32_t>(rng() % static_cast<unsigned>(h - 16));
        r.push_back({x, y, x + 1 + static_cast<int32_t>(rng() % 12),
                     y + 1 + static_cast<int32_t>(rng() % 12)});
    }
    return r;
}

// Small rectangles that never share a pixel: nothing merges, the worst case for the count.
std::vector<gfx_rect> disjoint(int n, int32_t w) {
    std::vector<gfx_rect> r;
    for (int i = 0; i < n; ++i) {
        const int32_t x = (i * 2) % w, y = (i * 2) / w * 2;
        r.push_back({x, y, x, y});
    }
    return r;
}

void run_merge(benchmark::State& state, const std::vector<gfx_rect>& input) {
    std::vector<gfx_rect> work(input.size());
    int32_t out = 0;
    for (auto _ : state) {
        work = input;
        out = gfx_merge_changes(work.data(), static_cast<int32_t>(work.size()));
        benchmark::DoNotOptimize(out);
    }
    state.counters["rects_out"] = out;
    state.SetComplexityN(state.range(0));
}

void BM_MergeScattered(benchmark::State& state) {
    run_merge(state, scattered(static_cast<int>(state.range(0)), 800, 480, 1));
}
BENCHMARK(BM_MergeScattered)
    ->Arg(100)
    ->Arg(2000)
    ->Arg(18000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

void BM_MergeDisjoint(benchmark::State& state) {
    run_merge(state, disjoint(static_cast<int>(state.range(0)), 800));
}
BENCHMARK(BM_MergeDisjoint)
    ->Arg(100)
    ->Arg(2000)
    ->Arg(18000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

// The whole present: 6000 changes fill the 18000 nodes of the three lists.
void BM_PresentManyChanges(benchmark::State& state) {
    paint_layers(320, 240);
    std::vector<uint16_t> back(320 * 240);
    const auto rects = scattered(static_cast<int>(state.range(0)), 320, 240, 2);
    for (auto _ : state) {
        for (const gfx_rect& r : rects)
            gfx_mark_changed(r.x0, r.y0, r.x1, r.y1);
        gfx_compose(back.data());
        state.PauseTiming();
        gfx_compose(nullptr);  // drain the other two lists, so every round starts alike
        gfx_compose(nullptr);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PresentManyChanges)->Arg(100)->Arg(2000)->Arg(6000)->Unit(benchmark::kMicrosecond);

void BM_GaugeValueCached(benchmark::State& state) {
    gfx_canvas_init(320, 240);
    gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT);
    const gfx_text_box box{0,      7, 189, 215, GFX_FACE_NARROW, 94, GFX_LAYER_FOREGROUND,
                           0x0000, 1, 0,   0};
    gfx_draw_text(5, &box, "88.8", 100);
    for (auto _ : state) {
        gfx_erase_object(5, GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
        gfx_draw_text(5, &box, "88.8", 100);
        gfx_compose(nullptr);
    }
}
BENCHMARK(BM_GaugeValueCached)->Unit(benchmark::kMicrosecond);

void BM_GaugeValueFirstDraw(benchmark::State& state) {
    gfx_canvas_init(320, 240);
    const gfx_text_box box{0,      7, 189, 215, GFX_FACE_NARROW, 94, GFX_LAYER_FOREGROUND,
                           0x0000, 1, 0,   0};
    for (auto _ : state) {
        state.PauseTiming();
        gfx_fonts_init(gfx_font_table,
                       GFX_FONT_COUNT);  // empty caches: face opened, glyphs rendered
        state.ResumeTiming();
        gfx_draw_text(5, &box, "88.8", 100);
    }
}
BENCHMARK(BM_GaugeValueFirstDraw)->Unit(benchmark::kMicrosecond);

long rss_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Resident memory of this process once the 800 x 480 canvas is drawn on and every face has
// rendered text; helmdisplay holds the same canvas and fonts (plus the mapped panel).
void BM_ResidentWithFonts(benchmark::State& state) {
    for (auto _ : state) {
        gfx_canvas_init(800, 480);
        gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT);
        gfx_clear(0, GFX_TRANSPARENT);
        for (int32_t face = 0; face < GFX_FONT_COUNT; ++face) {
            for (int32_t size : {12, 20, 36, 60, 94}) {
                const gfx_text_box box{0, 0, 799, 959, face, size, 2, 0, 0, 0, 0};
                gfx_draw_text(-1, &box, "Fuel 0123456789 %.,- ÄÖÜ àéñ", 100);
            }
        }
        std::vector<uint16_t> back(800 * 480);
        gfx_compose(back.data());
    }
    state.counters["rss_MB"] = static_cast<double>(rss_kb()) / 1024.0;
}
BENCHMARK(BM_ResidentWithFonts)->Iterations(1);

// helmdisplay itself on the 800 x 480 platform, run by helmsim beside this benchmark program,
// without its mapping of the simulated panel file.
void BM_DisplayResidentTouchPlatform(benchmark::State& state) {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : "";
    dir = dir.substr(0, dir.rfind('/'));
    const std::string helmsim = dir + "/../sim/helmsim";
    char root_template[] = "/tmp/bench_gfx_XXXXXX";
    const std::string root = mkdtemp(root_template) != nullptr ? root_template : "";
    long kb = -1;
    for (auto _ : state) {
        if (root.empty() ||
            std::system((helmsim + " root " + root + " --product 256 >/dev/null").c_str()) != 0)
            break;
        const pid_t sim = fork();
        if (sim == 0) {
            execl(helmsim.c_str(), "helmsim", "run", root.c_str(), "--seconds", "4", "--no-ioboard",
                  nullptr);
            _exit(127);
        }
        pid_t display = -1;
        for (int i = 0; i < 100 && display <= 0; ++i) {
            usleep(50000);
            std::ifstream pid_file(root + "/run/helmdisplay.pid");
            pid_file >> display;
        }
        usleep(1500000);  // past start-up: fonts loaded, frames presented
        kb = rss_without_panel_kb(display);
        int st = 0;
        waitpid(sim, &st, 0);
    }
    std::system(("rm -rf " + root).c_str());
    state.counters["helmdisplay_rss_no_panel_MB"] = static_cast<double>(kb) / 1024.0;
}
BENCHMARK(BM_DisplayResidentTouchPlatform)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
