// The tank set-up page's OK on the display's own stack, online on a simulated bus: what reaches
// the bus is read off the bus itself, so a message that should not go out is seen if it does.
#include <algorithm>
#include <mutex>
#include <vector>

#include "can/can_io.h"
#include "gfx/text.h"
#include "n2k/mq2k_id.h"
#include "n2k/n2k.h"
#include "n2k/n2k_codes.h"
#include "os/clock.h"
#include "os/thread.h"
#include "sim/bus/canbus.h"
#include "tests/ui/ui_fixture.h"
#include "ui/calibration/calibration_pages.h"
#include "ui/calibration/fluid_tanks.h"
#include "ui/pages_register.h"
#include "ui/widgets/key_bar.h"

namespace {

constexpr uint32_t kTankConfig = 130836;
constexpr int32_t kCommandUnit = 0x40;

// The capacities of the display's 130836 messages, in the order they went onto the bus.
std::mutex g_lock;
std::vector<uint32_t> g_capacities;

void on_frame(int port, const char*, const uint8_t* packet) {
    CanFrame f{};
    if (port != 1 || !can_wire_decode(packet, &f) || !f.extended) return;
    if (mq2k_id_decode(f.id).pgn != kTankConfig) return;
    // Frame 1 of the fast packet holds payload bytes 6..12; the capacity is bytes 6..9.
    if ((f.data[0] & 0x1F) != 1) return;
    const uint32_t capacity =
        f.data[1] | f.data[2] << 8 | f.data[3] << 16 | static_cast<uint32_t>(f.data[4]) << 24;
    std::lock_guard<std::mutex> hold(g_lock);
    g_capacities.push_back(capacity);
}

std::vector<uint32_t> capacities_sent() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_capacities;
}

class TankSetupSendTest : public UiFixture {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT), 0); }
    void SetUp() override {
        UiFixture::SetUp();
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_capacities.clear();
        }
        ASSERT_TRUE(canbus_start(dir_.path()));
        canbus_set_tap(on_frame);
        n2k_reset_for_test();
        fluid_reset();
        key_bar_set_beep([](uint32_t) {});
        key_bar_init();
        page_hook_remove(PAGE_HOOK_FRAME_START, key_bar_frame);
        pages_register_all();
        n2k_setup();
        for (int i = 0; i < 1000 && !n2k_is_online(); ++i)
            os_sleep_ms(10);
        ASSERT_TRUE(n2k_is_online());
        second_generation();
        settings_set_unit_volume(0);  // litres: the capacity is sent as it is shown
        report_capacity();
        page_show(PAGE_GAUGES_1);
        frame();
    }
    void TearDown() override {
        page_show(PAGE_GAUGES_1);
        frame();
        n2k_close();
        canbus_set_tap(nullptr);
        canbus_stop();
        key_bar_set_beep(nullptr);
        fluid_reset();
        n2k_reset_for_test();
        UiFixture::TearDown();
    }
    static void second_generation() {
        const uint8_t data[] = {static_cast<uint8_t>(EMM_DATABASE_VERSION_G2),
                                static_cast<uint8_t>(EMM_DATABASE_VERSION_G2 >> 8),
                                static_cast<uint8_t>(EMM_PRODUCT_CODE_G2),
                                static_cast<uint8_t>(EMM_PRODUCT_CODE_G2 >> 8),
                                'E',
                                'M',
                                'M',
                                0};
        Mq2kMessage m{};
        m.data = data;
        m.length = sizeof data;
        rx_product_info(&m);
        ASSERT_EQ(n2k_engine_system_type(), 2);
    }
    // Fuel tank 1 reports 40 L; the command unit the second generation's senders sit behind is
    // known, as its messages make it.
    static void report_capacity() {
        const float litres = 40.0f;
        live_set_float(fluid_capacity_id(2, 0), 0, &litres);
        record_command_unit();
    }
    static void record_command_unit() {
        const int32_t address = kCommandUnit;
        live_set(LIVE_SRC_THROTTLE_A, 0, &address, LIVE_TYPE_SIGNED, LIVE_STATUS_PROPRIETARY);
    }
    void frame() { page_frame_step(); }
    void keys(uint32_t mask) {
        key_bar_step(mask, now_);
        frame();
        now_ += 10;
    }
    void click(int32_t key) {
        keys(0);
        keys(1u << (key - 1));
        keys(0);
    }
    // From the tank list to fuel tank 1's set-up page, its volume row in edit mode, plus once.
    void edit_volume_plus_one() {
        page_show(PAGE_FLUID_TANKS);
        frame();
        click(3);
        ASSERT_EQ(page_current_id(), PAGE_FLUID_TANK_SETUP);
        click(2);
        click(4);
        ASSERT_TRUE(fluid_setup_editing());
        click(1);
        ASSERT_FLOAT_EQ(fluid_setup_volume(), 41.0f);
    }
    uint32_t now_ = 100000;
};

TEST_F(TankSetupSendTest, OkSendsNothingOnceTheVolumeBecameUnknownDuringTheEdit) {
    edit_volume_plus_one();
    // The sender falls silent: its capacity ages out while the edit is open.
    for (int i = 0; i < LIVE_TIMEOUT_MS / LIVE_AGE_STEP_MS; ++i)
        live_age();
    record_command_unit();
    frame();
    ASSERT_FLOAT_EQ(fluid_setup_volume(), -1.0f);
    click(3);  // OK
    EXPECT_FALSE(fluid_setup_editing());

    // The sender is back; drawn afresh, the page sends an edited volume again. That message
    // comes after anything the first OK would have sent.
    report_capacity();
    click(5);
    ASSERT_EQ(page_current_id(), PAGE_FLUID_TANKS);
    edit_volume_plus_one();
    click(3);
    const auto sent_410 = [] {
        const std::vector<uint32_t> sent = capacities_sent();
        return std::find(sent.begin(), sent.end(), 410u) != sent.end();
    };
    const uint32_t start = clock_ms();
    while (!sent_410() && clock_ms() - start < 10000)
        os_sleep_ms(10);
    EXPECT_EQ(capacities_sent(), (std::vector<uint32_t>{410}));
}

}  // namespace
