// board_probe: the drawing work of the board's figures, driven without devices, for bench_board
// to run under qemu-user with the instruction counter (bench/qemu-plugin). It is built by both
// trees, so the same work is counted in ARM and in x86-64 instructions. Each measured stretch
// starts at the entry of one of the probe_* functions below and ends at the entry of the next;
// the counter notes the thread's instruction count there.
//
//   board_probe compose               full-panel composition, then a memcpy of the same bytes,
//                                     at 320 x 240 and 800 x 480, five rounds each
//   board_probe frames PAGE W FAULTS  frames of a gauge page on a W-wide panel: 40 with every
//                                     value changing (after each value was drawn once), then 40
//                                     with none changing, then 10 that draw the whole page again
//                                     (as a page change does, its glyphs already rendered); with
//                                     FAULTS non-zero all 177 engine-module faults are active
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/text.h"
#include "live/live.h"
#include "os/root.h"
#include "os/timer.h"
#include "storage/settings.h"
#include "storage/settings_store.h"
#include "ui/fault_display.h"
#include "ui/fault_table.h"
#include "ui/key_bar.h"
#include "ui/page.h"
#include "ui/pages_register.h"

// The stretch markers: never inlined, so that each call enters the function's own code. The
// frames themselves are markers too (probe_changing_frame, probe_still_frame), so that a
// profiler can also collect exactly their work (valgrind --toggle-collect=probe_still_frame).
extern "C" {
[[gnu::noinline]] void probe_compose() {
    asm volatile("");
}
[[gnu::noinline]] void probe_copy() {
    asm volatile("");
}
[[gnu::noinline]] void probe_end() {
    asm volatile("");
}
}

namespace {

// A foreground with transparent and opaque runs, as a gauge page has (as bench_gfx paints it).
void paint_layers(int32_t w, int32_t h) {
    gfx_canvas_init(w, h);
    gfx_fill_layer(0x0841, GFX_LAYER_BACKGROUND);
    gfx_fill_layer(GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    for (int32_t y = 0; y < h; y += 7)
        gfx_fill_rect(-1, (y * 13) % w, y, (y * 13) % w + w / 3, y + 3, 0xFFFE, 100, 2);
}

int compose() {
    for (const auto& [w, h] : {std::pair{320, 240}, std::pair{800, 480}}) {
        paint_layers(w, h);
        std::vector<uint16_t> back(static_cast<size_t>(w) * h), src(back.size(), 0x1234);
        gfx_compose(back.data());  // the first present also takes the fill's changes
        gfx_compose(back.data());
        gfx_compose(back.data());
        for (int round = 0; round < 5; ++round) {
            gfx_mark_changed(0, 0, w - 1, h - 1);
            probe_compose();
            gfx_compose(back.data());
            probe_copy();
            std::memcpy(back.data(), src.data(), back.size() * 2);
            probe_end();
        }
        std::printf("%d x %d composed, pixel 0 %04x\n", w, h, back[0]);
    }
    return 0;
}

// Every value the gauge pages read, new each frame.
void change_values(uint32_t i) {
    const float f = static_cast<float>(i % 97);
    const struct {
        int32_t id;
        float base;
    } values[] = {
        {LIVE_SOG, 10.0f},
        {LIVE_ENGINE_SPEED, 1000.0f},
        {LIVE_TRIM_POSITION, 1.0f},
        {LIVE_FUEL_RATE, 1.0f},
        {LIVE_TOTAL_FUEL_RATE, 2.0f},
        {LIVE_ENGINE_LOAD, 1.0f},
        {LIVE_FUEL_LEVEL_1, 1.0f},
        {LIVE_FUEL_CAPACITY_1, 100.0f},
        {LIVE_FUEL_ECONOMY, 5.0f},
        {LIVE_RANGE, 100.0f},
        {LIVE_FUEL_REMAINING, 50.0f},
        {LIVE_COOLANT_PRESSURE, 50.0f},
        {LIVE_COOLANT_TEMPERATURE, 60.0f},
    };
    for (const auto& v : values) {
        const float x = v.base + f * (v.id == LIVE_ENGINE_SPEED ? 37.0f : 0.7f);
        live_set_float(v.id, 0, &x);
    }
}

std::vector<uint16_t> g_back;
uint32_t g_frame = 0;

// One turn of the display's frame work: the key bar's step, the frame step, the composition.
void one_frame() {
    key_bar_step(0, g_frame * 16);
    page_frame_step();
    gfx_compose(g_back.data());
    ++g_frame;
}

}  // namespace

extern "C" {
[[gnu::noinline]] void probe_changing_frame() {
    one_frame();
}
[[gnu::noinline]] void probe_still_frame() {
    one_frame();
}
[[gnu::noinline]] void probe_redraw_frame() {
    page_request_redraw();
    one_frame();
}
}

namespace {

int frames(int32_t page, int32_t w, bool faults) {
    char pattern[] = "/tmp/board_probe-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (root == nullptr) return 1;
    root_set(root);
    const std::string config = std::string(root) + "/app/data/config";
    if (std::system(("mkdir -p " + config).c_str()) != 0) return 1;
    timer_init(20);
    page_manager_init(100, 100, 50);
    live_init();
    settings_store_open();
    settings_apply();
    gfx_canvas_init(w, w == 800 ? 480 : 240);
    gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT);
    fault_display_init();
    key_bar_init();
    // The front keys are not read: the bar's step runs with no key down.
    page_hook_remove(PAGE_HOOK_FRAME_START, key_bar_frame);
    pages_register_all();
    g_back.assign(static_cast<size_t>(gfx_width()) * gfx_height(), 0);
    page_show(page);
    if (faults) {
        for (const FaultRow& r : fault_table) {
            if (r.group == FAULT_GROUP_EMM) fault_report(r.group, r.code, 0x20, 1);
        }
        fault_report_done();
    }
    // Every value the changing frames show, drawn once first: glyphs are rasterised once at
    // each size and then come from the caches, as on a display that has run for a while.
    for (int k = 0; k < 97; ++k) {
        change_values(g_frame);
        one_frame();
    }
    for (int k = 0; k < 40; ++k) {
        change_values(g_frame);
        probe_changing_frame();
        probe_end();
    }
    // Twice the same values first, so that every value is drawn with them before the count.
    change_values(g_frame);
    one_frame();
    one_frame();
    for (int k = 0; k < 40; ++k) {
        probe_still_frame();
        probe_end();
    }
    for (int k = 0; k < 10; ++k) {
        probe_redraw_frame();
        probe_end();
    }
    uint64_t sum = 0;
    for (uint16_t p : g_back)
        sum += p;
    std::printf("page %d at %d: %u frames, panel sum %llu\n", page, w, g_frame,
                static_cast<unsigned long long>(sum));
    fault_display_init();  // stops the alarm
    settings_store_close();
    root_set(nullptr);
    return std::system((std::string("rm -rf ") + root).c_str()) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "compose") == 0) return compose();
    if (argc == 5 && std::strcmp(argv[1], "frames") == 0)
        return frames(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]) != 0);
    std::fprintf(stderr, "usage: board_probe compose | frames PAGE WIDTH FAULTS\n");
    return 2;
}
