// The key bar's state machine on a fake clock: press, hold, repeat, release, the swallow flag
// and the key beep.
#include "ui/widgets/key_bar.h"

#include <string>
#include <vector>

#include "gfx/bitmaps.h"
#include "tests/ui/ui_fixture.h"

namespace {

// The key and beep callbacks are lambdas without captures, so they record into globals. These
// outlive a test, which is why SetUp empties them.
std::string g_events;
std::vector<uint32_t> g_beeps;

class KeyBarTest : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        g_events.clear();
        g_beeps.clear();
        key_bar_set_beep([](uint32_t ms) { g_beeps.push_back(ms); });
        key_bar_clear();
        key_bar_step(0, 0);  // all keys idle
        key_bar_enable(KEY_BAR_HEIGHT);
        // Steps once more with every key up now that the bar is enabled, so no test begins with a
        // key held.
        key_bar_step(0, 0);
    }
    void TearDown() override {
        key_bar_set_beep(nullptr);
        key_bar_disable();
        UiFixture::TearDown();
    }
    // Key 5 down from t0 to t1 in 10 ms frames, then released at t1.
    static void press(uint32_t key_mask, uint32_t t0, uint32_t t1) {
        // The end is exclusive: the last step with the key down comes at t1 - 10 and the release
        // at t1. A press of 990 ms is thus seen held for 980 ms at most.
        for (uint32_t t = t0; t < t1; t += 10)
            key_bar_step(key_mask, t);
        key_bar_step(0, t1);
    }
};

TEST_F(KeyBarTest, PressHoldRepeatAndReleaseFollowTheClock) {
    struct Case {
        const char* name;
        uint32_t hold_ms, repeat_ms, down_ms;
        const char* events;
    };
    // In the last case the hold fires at 1000, 1300, 1600 and 1900 ms after the press, and the
    // release at 1950 comes before the next repeat is due: four H and one R.
    const Case cases[] = {
        {"no hold action: release only", 0, 0, 3000, "R"},
        {"short press before the hold delay", 1000, 0, 990, "R"},
        {"hold fires once, release follows", 1000, 0, 2500, "HR"},
        {"hold repeats every period", 1000, 300, 1950, "HHHHR"},
    };
    // The clock runs on from case to case with a gap of 100 ms, so time never steps back for the
    // bar.
    uint32_t t = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        key_bar_on_release(5, [] { g_events += 'R'; });
        // The handler is set in every case. A delay of 0 is what turns the hold off, even for a
        // press of 3000 ms.
        key_bar_on_hold(
            5, [] { g_events += 'H'; }, c.hold_ms, c.repeat_ms);
        press(1u << 4, t, t + c.down_ms);
        EXPECT_EQ(g_events, c.events);
        EXPECT_EQ(key_bar_state(5), KEY_IDLE);
        t += c.down_ms + 100;
    }
}

TEST_F(KeyBarTest, KeysActOnlyOnTheirOwnBitAndNumbersOutsideAreIgnored) {
    key_bar_on_release(1, [] { g_events += '1'; });
    key_bar_on_release(3, [] { g_events += '3'; });
    key_bar_on_release(0, [] { g_events += '0'; });
    key_bar_on_release(6, [] { g_events += '6'; });
    // Key n is bit n - 1, so the masks are key 3, then key 1, then keys 2, 4 and 5 together, which
    // have no handler here.
    press(0b00100, 0, 50);
    press(0b00001, 100, 150);
    press(0b11010, 200, 250);
    EXPECT_EQ(g_events, "31");
}

TEST_F(KeyBarTest, ThePressThatChangedThePageDoesNothingUntilAllKeysAreUp) {
    key_bar_on_release(5, [] { g_events += 'R'; });
    key_bar_on_hold(
        5, [] { g_events += 'H'; }, 1000, 0);
    key_bar_step(1u << 4, 0);
    key_bar_swallow();          // the page entry
    key_bar_step(0b10010, 10);  // key 2 joins
    // Key 2 is up again but key 5 is still down, so the swallow goes on, and 1100 ms is already
    // past the hold delay of 1000. The next step, with all keys up, ends the swallow without
    // reporting that release.
    key_bar_step(1u << 4, 1100);
    key_bar_step(0, 1200);
    EXPECT_EQ(g_events, "");
    EXPECT_FALSE(key_bar_swallowing());
    press(1u << 4, 1300, 1400);
    EXPECT_EQ(g_events, "R");
}

TEST_F(KeyBarTest, EveryPressBeepsUnlessTheKeyBeepIsOff) {
    press(0b00001, 0, 50);
    press(0b00011, 100, 150);  // two keys: two presses
    // Beeps count presses, not frames: each press lasts five steps, yet gives one beep of 100 ms
    // per key.
    EXPECT_EQ(g_beeps, (std::vector<uint32_t>{100, 100, 100}));
    settings_toggle_key_beep_off();
    press(0b00001, 200, 250);
    EXPECT_EQ(g_beeps.size(), 3u);
}

TEST_F(KeyBarTest, ADisabledBarIgnoresTheKeysAndClearKeepsTheirState) {
    key_bar_on_release(2, [] { g_events += 'R'; });
    key_bar_step(0b10, 0);
    key_bar_clear();  // a full page draw while key 2 is down
    EXPECT_EQ(key_bar_state(2), KEY_PRESSED);
    // Clearing dropped the first handler but not the pressed state, so the release goes to the
    // handler set now.
    key_bar_on_release(2, [] { g_events += 'N'; });
    key_bar_step(0, 10);
    EXPECT_EQ(g_events, "N");
    key_bar_disable();
    press(0b10, 100, 150);
    EXPECT_EQ(g_events, "N");
    EXPECT_EQ(g_beeps.size(), 1u);
}

TEST_F(KeyBarTest, ImagesAreDrawnInTheBandUnderThePage) {
    key_bar_set_images(2, gfx_img_key_up, gfx_img_key_up_pressed);
    key_bar_step(0, 0);
    const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
    // The band's rows follow the page's 240 rows in the layer's memory. Each of the five slots is
    // 64 pixels wide, so key 2 starts at x = 64.
    const auto band_pixel = [&](int32_t x, int32_t y) { return fg[(240 + y) * 320 + x]; };
    // The normal image is light, the pressed one dark; slot 1 has none and stays black.
    EXPECT_GT(band_pixel(64 + 2, 12), 0x8000);
    key_bar_step(0b10, 10);
    EXPECT_LT(band_pixel(64 + 2, 12), 0x8000);
    EXPECT_EQ(band_pixel(2, 12), 0x0000);
}

// On the touch panel the bar is twice as high and its key images fill their fifth of the width,
// pressed or not, so that each slot a finger presses shows its key all over.
TEST_F(KeyBarTest, OnTheTouchPanelTheKeysFillTheirSlotsInABarTwiceAsHigh) {
    ASSERT_TRUE(gfx_canvas_init(800, 480));
    key_bar_enable(KEY_BAR_HEIGHT);
    EXPECT_EQ(gfx_panel_height(), 48u);
    EXPECT_EQ(key_bar_rows(), 48);
    for (int32_t key = 1; key <= KEY_BAR_KEYS; ++key)
        key_bar_set_images(key, gfx_img_key_up, gfx_img_key_up_pressed);
    key_bar_step(0b00100, 0);
    const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
    const auto green = [&](int32_t x, int32_t y) { return (fg[(480 + y) * 800 + x] >> 5) & 0x3F; };
    for (int32_t key = 1; key <= KEY_BAR_KEYS; ++key) {
        SCOPED_TRACE(key);
        const int32_t left = (key - 1) * 160;
        EXPECT_EQ(key_bar_image_x(key), left);
        // The body's light face (dark when pressed) near both ends of the slot, below the top
        // rows of the bar and above its last ones.
        for (int32_t x : {left + 6, left + 153}) {
            for (int32_t y : {8, 40}) {
                if (key == 3) {
                    EXPECT_LT(green(x, y), 20) << x << "," << y;
                } else {
                    EXPECT_GT(green(x, y), 45) << x << "," << y;
                }
            }
        }
    }
    gfx_canvas_init(320, 240);
}

}  // namespace
