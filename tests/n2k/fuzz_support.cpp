/*
 * Builds, on first use, the environment that the fuzz targets run in, and keeps it for the whole
 * process. The stack comes first, with the timer and the live store it writes to, over a link
 * whose calls do nothing; the canvas, pages and fault display are then set up on top of it. State
 * therefore carries over from one fuzz input to the next, and only the fault page shown is chosen
 * anew for each frame.
 */
#include "tests/n2k/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>

#include "gfx/canvas.h"
#include "gfx/text.h"
#include "live/live.h"
#include "n2k/n2k.h"
#include "n2k/n2k_rx.h"
#include "n2k/pgn.h"
#include "os/root.h"
#include "os/timer.h"
#include "ui/faults/fault_display.h"
#include "ui/faults/page_fault_list.h"
#include "ui/page.h"

namespace {

int link_open(void*) {
    return 0;
}
void link_close(void*) {}
int link_send(void*, const CanFrame*) {
    return 0;
}
// Never delivers a frame; a target hands its input to the stack or to a handler directly.
int link_receive(void*, CanFrame*, uint32_t) {
    return -1;
}
int link_state(void*) {
    return CAN_STATE_ACTIVE;
}

}  // namespace

Mq2kStack* fuzz_display_stack() {
    static Mq2kStack* stack = [] {
        // Settings changes (backlight) reach sysfs files: keep them inside a root of our own.
        static char dir[] = "/tmp/fuzz_n2k-XXXXXX";
        if (mkdtemp(dir) != nullptr) {
            root_set(dir);
            std::atexit([] { rmdir(dir); });
        }
        timer_init(20);
        live_init();
        uint16_t pools[MQ2K_POOL_COUNT];
        mq2k_pool_requirements(pools, n2k_pgn_table.data(), N2K_TABLE_ENTRIES, 1);
        // Eight entries more than the table strictly needs in each pool.
        for (uint16_t& p : pools)
            p = static_cast<uint16_t>(p + 8);
        Mq2kStack* s = mq2k_create(
            pools, {nullptr, link_open, link_close, link_send, link_receive, link_state}, 1);
        mq2k_install_table(s, n2k_pgn_table.data(), N2K_TABLE_ENTRIES);
        for (const N2kReceiveHandler& r : n2k_receive_handlers)
            mq2k_on_message(s, r.pgn, r.handler, nullptr);
        mq2k_on_message(s, PGN_PRODUCT_INFO, rx_product_info, nullptr);
        for (uint32_t pgn : n2k_acknowledged_pgns)
            mq2k_on_group_function(s, pgn, rx_command_ack, nullptr);
        mq2k_on_name_command(s, n2k_on_name_command);
        mq2k_set_name(s, n2k_build_name(), 128);
        mq2k_begin(s, 0);
        return s;
    }();
    return stack;
}

namespace {

// Turning the pop-up on is part of drawing the page, so it happens again whenever the page is
// drawn anew.
void popup_page_draw() {
    gfx_clear(0x0000, GFX_TRANSPARENT);
    fault_popup_monitor_on();
}

}  // namespace

void fuzz_fault_display() {
    static const bool ready = [] {
        fuzz_display_stack();
        gfx_canvas_init(320, 240);
        gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT);
        page_manager_init(100, 100, 50);
        page_register(PAGE_GAUGES_1, nullptr, popup_page_draw, nullptr, nullptr);
        page_register(fault_list_page);
        fault_display_init();
        page_show(PAGE_GAUGES_1);
        return true;
    }();
    (void)ready;
}

void fuzz_fault_frame(bool list) {
    const int32_t want = list ? PAGE_FAULT_LIST : PAGE_GAUGES_1;
    // Shows the page only on a change, so that repeated frames continue on the current page
    // instead of entering it afresh.
    if (page_current_id() != want) page_show(want);
    page_frame_step();
    gfx_compose(nullptr);
}
