// Figures for the panel and the frame step: how closely the simulated panel paces flips at its
// refresh rate, what one frame step of the page manager costs with the hooks the system
// installs, and what a light-output write costs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "display/fb.h"
#include "display/pwm.h"
#include "os/root.h"
#include "sim/panel/panel_sim.h"
#include "ui/page.h"

namespace {

// A fresh directory under /tmp, removed by the benchmark that made it.
std::string temp_dir() {
    char pattern[] = "/tmp/helmbench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir != nullptr ? dir : "/tmp";
}

// One flip as lcd_flip does it: wait for the vertical blank, then pan. The rate should sit at
// the panel's 60 Hz whatever the machine's speed.
void BM_PanelFileFlipRate(benchmark::State& state) {
    const std::string dir = temp_dir();
    const std::string panel = dir + "/fb0";
    panel_sim_create(panel.c_str(), 800, 480);
    FbPanel fb;
    if (!fb_open(&fb, panel.c_str())) {
        state.SkipWithError("no panel");
        return;
    }
    fb_var_screeninfo var{};
    fb_get_var(&fb, &var);
    uint32_t next = 0;
    for (auto _ : state) {
        fb_wait_vsync(&fb);
        var.yoffset = next * var.yres;
        next = (next + 1) % 3;
        fb_pan(&fb, &var);
    }
    state.counters["flips_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    fb_close(&fb);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PanelFileFlipRate)->Iterations(120)->UseRealTime()->Unit(benchmark::kMillisecond);

template <int N>
void noop_hook() {}
void noop_handler() {}

// Nine derived-value hooks, the key bar and the fault display's hooks around a page that
// updates every frame: the bookkeeping of one frame without any drawing.
void BM_PageFrameStep(benchmark::State& state) {
    page_manager_init(100, 100, 50);
    page_register(PAGE_GAUGES_1, nullptr, noop_handler, noop_handler, nullptr);
    const PageHook frame_start[] = {noop_hook<0>, noop_hook<1>, noop_hook<2>, noop_hook<3>,
                                    noop_hook<4>, noop_hook<5>, noop_hook<6>, noop_hook<7>,
                                    noop_hook<8>, noop_hook<9>, noop_hook<10>};
    for (PageHook h : frame_start)
        page_hook_add(PAGE_HOOK_FRAME_START, h);
    page_hook_add(PAGE_HOOK_AFTER_UPDATE, noop_hook<11>);
    page_hook_add(PAGE_HOOK_ENTERED, noop_hook<12>);
    page_show(PAGE_GAUGES_1);
    for (auto _ : state)
        page_frame_step();
}
BENCHMARK(BM_PageFrameStep);

// A brightness change on the simulated device root: one libsysfs write of the duty cycle.
void BM_PwmLevelWrite(benchmark::State& state) {
    const std::string root = temp_dir();
    const std::string chan = root + "/sys/class/pwm/pwmchip0/pwm4";
    std::filesystem::create_directories(chan);
    std::ofstream(chan + "/duty_cycle").flush();
    root_set(root.c_str());
    uint32_t level = 0;
    for (auto _ : state) {
        pwm_set_level(2, level);
        level = (level + 157) % 10000;
    }
    root_set(nullptr);
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_PwmLevelWrite);

}  // namespace

BENCHMARK_MAIN();
