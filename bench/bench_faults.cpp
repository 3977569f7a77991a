// The fault display: a fault bitmap from its fast-packet frames through the stack and the
// handler into the active list, and what the pop-up adds to a frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "can/can_io.h"
#include "gfx/canvas.h"
#include "gfx/text.h"
#include "live/live.h"
#include "n2k/mq2k.h"
#include "n2k/mq2k_fast_packet.h"
#include "n2k/mq2k_id.h"
#include "n2k/n2k.h"
#include "n2k/n2k_codes.h"
#include "n2k/n2k_rx.h"
#include "n2k/pgn.h"
#include "os/timer.h"
#include "ui/faults/fault_display.h"
#include "ui/faults/fault_list.h"
#include "ui/page.h"
#include "ui/texts/fault_table.h"

namespace {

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

Mq2kStack* display_stack() {
    uint16_t pools[MQ2K_POOL_COUNT];
    mq2k_pool_requirements(pools, n2k_pgn_table.data(), N2K_TABLE_ENTRIES, 1);
    for (uint16_t& p : pools)
        p = static_cast<uint16_t>(p + 20);
    Mq2kStack* s =
        mq2k_create(pools, {nullptr, no_link, no_close, no_send, no_receive, no_state}, 1);
    mq2k_install_table(s, n2k_pgn_table.data(), N2K_TABLE_ENTRIES);
    for (const N2kReceiveHandler& r : n2k_receive_handlers)
        mq2k_on_message(s, r.pgn, r.handler, nullptr);
    return s;
}

// The fast-packet frames of one 130850 message of the group with 29 bytes of bitmap.
std::vector<CanFrame> fault_frames(uint32_t group, const std::vector<uint32_t>& codes,
                                   uint8_t sequence) {
    std::vector<uint8_t> d(32, 0);
    d[0] = HDR_ENGINE & 0xFF;
    d[1] = HDR_ENGINE >> 8;
    d[2] = static_cast<uint8_t>(group << 3);
    for (uint32_t code : codes)
        d[3 + (code - 1) / 8] |= static_cast<uint8_t>(1u << ((code - 1) % 8));
    std::vector<CanFrame> frames;
    CanFrame f{};
    f.extended = 1;
    f.id = mq2k_id_encode({6, PGN_FAULT_BITS, 0x20, 255});
    f.length = 8;
    for (uint8_t i = 0; i < mq2k_fp_frame_count(d.size()); ++i) {
        mq2k_fp_frame(d.data(), d.size(), sequence, i, f.data);
        frames.push_back(f);
    }
    return frames;
}

void start_fault_display() {
    timer_init(20);
    live_init();
    page_manager_init(100, 100, 50);
    fault_display_init();
}

// One iteration is one message. Arg 0: group 0x10 (44 rows), one fault set. Arg 1: group 0x00 (177
// rows), every one set, the worst a single message can ask of the list.
void BM_FaultMessageToActiveList(benchmark::State& state) {
    start_fault_display();
    Mq2kStack* s = display_stack();
    const bool all = state.range(0) == 1;
    const uint32_t group = all ? FAULT_GROUP_EMM : FAULT_GROUP_CH;
    std::vector<uint32_t> codes;
    if (all) {
        for (const FaultRow& r : fault_table)
            if (r.group == group) codes.push_back(r.code);
    } else {
        codes = {3};
    }
    std::vector<CanFrame> frames[8];
    for (uint8_t seq = 0; seq < 8; ++seq)
        frames[seq] = fault_frames(group, codes, seq);
    uint32_t now = 1000;
    uint64_t messages = 0;
    for (auto _ : state) {
        for (const CanFrame& f : frames[messages % 8])
            mq2k_input_frame(s, f, now++);
        ++messages;
    }
    state.SetItemsProcessed(static_cast<int64_t>(messages));
    state.counters["displayable"] = fault_list_displayable_count();
    state.counters["messages_in"] = mq2k_counters(s).messages_in;
    mq2k_destroy(s);
}
BENCHMARK(BM_FaultMessageToActiveList)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void gauge_like_draw() {
    gfx_clear(0x0000, GFX_TRANSPARENT);
    gfx_fill_rect(-1, 0, 0, gfx_width() - 1, gfx_height() / 2, 0xFFFE, 100, GFX_LAYER_BACKGROUND);
    fault_popup_monitor_on();
}

// A frame step and composition on the 320 x 240 panel, without (0) and with (1) a red fault
// popped up. The difference is what the pop-up costs a frame.
void BM_FrameWithPopup(benchmark::State& state) {
    start_fault_display();
    gfx_canvas_init(320, 240);
    gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT);
    page_register(PAGE_GAUGES_1, nullptr, gauge_like_draw, nullptr, nullptr);
    page_show(PAGE_GAUGES_1);
    if (state.range(0) == 1) {
        fault_report(FAULT_GROUP_CH, 3, 0x20, 1);
        fault_report_done();
    }
    std::vector<uint16_t> back(320 * 240);
    for (int i = 0; i < 5; ++i) {
        page_frame_step();
        gfx_compose(back.data());
    }
    for (auto _ : state) {
        page_frame_step();
        gfx_compose(back.data());
    }
    state.counters["popup_red_pixels"] = [&] {
        int n = 0;
        for (uint16_t p : back)
            n += p == 0xF800 ? 1 : 0;
        return n;
    }();
    fault_display_init();  // stops the alarm
}
BENCHMARK(BM_FrameWithPopup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
