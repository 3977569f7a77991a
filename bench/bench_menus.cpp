// Figures for the settings menus: from a key event to the first composed frame that shows its
// result, counted in frames (one frame step and one composition each), and what such a frame
// costs. A step shows within one frame period when the count is 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/layers.h"
#include "gfx/canvas.h"
#include "gfx/text.h"
#include "live/live.h"
#include "os/clock.h"
#include "os/root.h"
#include "os/timer.h"
#include "storage/settings.h"
#include "storage/settings_store.h"
#include "ui/page.h"
#include "ui/pages_register.h"
#include "ui/widgets/key_bar.h"
#include "ui/widgets/menu.h"

namespace {

constexpr int32_t kMaxFrames = 10;

void gauge_page_draw() {
    gfx_clear(0x0000, GFX_TRANSPARENT);
    key_bar_enable(KEY_BAR_HEIGHT);
    key_bar_on_release(5, [] { page_show(PAGE_SETTINGS_MENU); });
}

struct Display {
    std::string root;
    std::vector<uint16_t> back, shown;
    size_t content = 0;  // pixels above the key bar, whose own images change with every press

    Display(int32_t w, int32_t h) {
        char pattern[] = "/tmp/helmbench-XXXXXX";
        const char* dir = mkdtemp(pattern);
        root = dir != nullptr ? dir : "/tmp";
        root_set(root.c_str());
        std::filesystem::create_directories(root + "/app/data/config");
        // The backlight outputs the settings set, so that they find their attributes.
        for (const char* channel : {"pwm0", "pwm1", "pwm4"}) {
            const std::string dir = root + "/sys/class/pwm/pwmchip0/" + channel;
            std::filesystem::create_directories(dir);
            for (const char* leaf : {"period", "enable", "duty_cycle"})
                std::ofstream(dir + "/" + leaf).flush();
        }
        timer_init(20);
        page_manager_init(100, 100, 50);
        live_init();
        layers_connect();  // the texts follow the record as at start-up
        settings_store_open();
        settings_apply();
        gfx_canvas_init(w, h);
        gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT);
        back.assign(static_cast<size_t>(w * h), 0);
        shown = back;
        content = static_cast<size_t>(w * (h - KEY_BAR_HEIGHT));
        page_register(PAGE_GAUGES_1, nullptr, gauge_page_draw, nullptr, nullptr);
        key_bar_init();
        // The benchmark presses the keys itself.
        page_hook_remove(PAGE_HOOK_FRAME_START, key_bar_frame);
        pages_register_all();
        key_bar_set_beep([](uint32_t) {});
        page_show(PAGE_GAUGES_1);
        frame(0);  // draws the page, which enables the key bar
        frame(0);  // no key down: the bar stops swallowing
    }
    ~Display() {
        key_bar_set_beep(nullptr);
        settings_store_close();
        root_set(nullptr);
        std::filesystem::remove_all(root);
    }
    // One main-loop turn with the key mask the front keys read: the key bar's step, the page
    // manager's frame step, the composition. True when the composed frame changed.
    bool frame(uint32_t mask) {
        key_bar_step(mask, clock_ms());
        page_frame_step();
        gfx_compose(back.data());
        const bool changed = !std::equal(back.begin(), back.begin() + content, shown.begin());
        shown = back;
        return changed;
    }
    // A press and release of key n, then frames until one shows a change.
    int32_t frames_to_show(int32_t key) {
        frame(1u << (key - 1));
        for (int32_t n = 1; n <= kMaxFrames; ++n) {
            if (frame(0)) return n;
        }
        return kMaxFrames + 1;
    }
};

// Opening the menu from a gauge page and leaving it again; then the steps inside it.
void menu_benchmark(benchmark::State& state, int32_t w, int32_t h, const std::vector<int32_t>& into,
                    int32_t key, const std::vector<int32_t>& out) {
    Display d(w, h);
    int32_t worst = 0;
    double sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t k : into)
            d.frames_to_show(k);
        state.ResumeTiming();
        const int32_t frames = d.frames_to_show(key);
        state.PauseTiming();
        for (int32_t k : out)
            d.frames_to_show(k);
        state.ResumeTiming();
        worst = std::max(worst, frames);
        sum += frames;
    }
    state.counters["frames_worst"] = worst;
    state.counters["frames_mean"] = sum / static_cast<double>(state.iterations());
}

// Key 5 released on the gauge page opens the menu page, whose root is pushed on entry.
void BM_OpenMenu_320x240(benchmark::State& s) {
    menu_benchmark(s, 320, 240, {}, 5, {5});
}
void BM_OpenMenu_800x480(benchmark::State& s) {
    menu_benchmark(s, 800, 480, {}, 5, {5});
}
// Down and back up in the root menu.
void BM_MenuStep_320x240(benchmark::State& s) {
    menu_benchmark(s, 320, 240, {5}, 4, {2, 5});
}
void BM_MenuStep_800x480(benchmark::State& s) {
    menu_benchmark(s, 800, 480, {5}, 4, {2, 5});
}
// Into the configuration menu (a push) and out again.
void BM_MenuPush_320x240(benchmark::State& s) {
    menu_benchmark(s, 320, 240, {5}, 3, {5, 5});
}
// From the configuration menu to the Units page.
void BM_UnitsPage_320x240(benchmark::State& s) {
    menu_benchmark(s, 320, 240, {5, 3}, 3, {5, 5, 5});
}
BENCHMARK(BM_OpenMenu_320x240)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_OpenMenu_800x480)->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(BM_MenuStep_320x240)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_MenuStep_800x480)->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(BM_MenuPush_320x240)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_UnitsPage_320x240)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
