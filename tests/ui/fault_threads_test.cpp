// The active list shared as the system shares it: reports flooding from receive threads of
// several sources, the timer service ticking timeouts and the cadence, and the main thread
// drawing the pop-up and the list page and acknowledging.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/text.h"
#include "io/ioboard.h"
#include "os/timer.h"
#include "tests/display/display_fixture.h"
#include "ui/fault_display.h"
#include "ui/fault_list.h"
#include "ui/fault_table.h"
#include "ui/page.h"
#include "ui/page_fault_list.h"

namespace {

void popup_page_draw() {
    gfx_clear(0x0000, GFX_TRANSPARENT);
    fault_popup_monitor_on();
}

TEST(FaultThreads, FloodFromSeveralSourcesWhileThePagesDrawAndAcknowledge) {
    DeviceRoot root;
    root.make_pwm(0);
    ASSERT_TRUE(timer_init(20));
    // Start-up probes the I/O board before the first alarm, which makes the lock of its outputs
    // (there is no board here: the probe fails, the lock stays).
    ioboard_probe();
    ASSERT_TRUE(gfx_canvas_init(320, 240));
    ASSERT_EQ(gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT), 0);
    page_manager_init(100, 100, 50);
    page_register(PAGE_GAUGES_1, nullptr, popup_page_draw, nullptr, nullptr);
    fault_list_page_register();
    fault_display_init();
    page_show(PAGE_GAUGES_1);

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (uint32_t source = 0x20; source < 0x24; ++source) {
        threads.emplace_back([&stop, source] {
            uint32_t i = source;
            while (!stop.load()) {
                const FaultRow& r = fault_table[i % FAULT_ROW_COUNT];
                if (source == 0x23) {
                    // Whole bitmaps, as the receive handler reports them.
                    const uint8_t bitmap[5] = {static_cast<uint8_t>(i),
                                               static_cast<uint8_t>(i >> 8),
                                               static_cast<uint8_t>(i >> 16), 0xFF, 0};
                    fault_report_bitmap(r.group, source, bitmap, sizeof bitmap);
                } else {
                    for (int bit = 0; bit < 40; ++bit)
                        fault_report(r.group, r.code + bit, source, (i + bit) % 3 != 0);
                    fault_report_done();
                }
                i = i * 1103515245u + 12345u;
            }
        });
    }
    threads.emplace_back([&stop] {
        while (!stop.load()) {
            timer_tick();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int frame = 0; frame < 400; ++frame) {
        if (frame % 100 == 50) page_show(PAGE_FAULT_LIST);
        if (frame % 100 == 0) page_show(PAGE_GAUGES_1);
        page_frame_step();
        gfx_compose(nullptr);
        if (frame % 25 == 24) fault_acknowledge();
    }
    stop.store(true);
    for (std::thread& t : threads)
        t.join();

    fault_acknowledge();
    EXPECT_EQ(fault_list_unacknowledged_count(), 0);
    EXPECT_FALSE(fault_alarm_is_running());
    EXPECT_GT(fault_list_displayable_count(), 0);
    for (int32_t i = 0; i < FAULT_LIST_SIZE; ++i) {
        const FaultEntry e = fault_list_entry(i);
        if (e.code == 0) break;
        ASSERT_GE(fault_find(e.group, e.code), 0) << i;
        ASSERT_TRUE(e.source >= 0x20 && e.source < 0x24) << i;
    }
    fault_display_init();
}

}  // namespace
