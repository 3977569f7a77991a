// The fault display on the real page manager, timer service, buzzer and canvas: what pops up,
// what sounds, the cadence, acknowledge and a change of language while the box shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/text.h"
#include "io/ioboard.h"
#include "os/timer.h"
#include "platform/buzzer.h"
#include "storage/settings.h"
#include "storage/settings_store.h"
#include "tests/display/display_fixture.h"
#include "ui/fault_display.h"
#include "ui/fault_list.h"
#include "ui/fault_popup.h"
#include "ui/fault_table.h"
#include "ui/page.h"
#include "ui/text_metrics.h"
#include "ui/texts.h"

namespace {

constexpr int32_t W = 320, H = 240;
constexpr uint32_t kEngine = 0x20;

void gauge_draw() {
    gfx_clear(0x0000, GFX_TRANSPARENT);
    fault_popup_monitor_on();
}

void settings_draw() {
    gfx_clear(0xD69A, GFX_TRANSPARENT);
    fault_add_sound_monitor();
}

void ticks(int n) {
    for (int i = 0; i < n; ++i)
        timer_tick();
}

uint16_t fg(int32_t x, int32_t y) {
    return gfx_layer_pixels(GFX_LAYER_FOREGROUND)[y * W + x];
}

// Columns of the middle row that hold `colour` on the foreground: first and last, or -1.
std::pair<int32_t, int32_t> span(uint16_t colour, int32_t y = (H - 1) / 2) {
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < W; ++x) {
        if (fg(x, y) != colour) continue;
        if (first < 0) first = x;
        last = x;
    }
    return {first, last};
}

bool sounding() {
    return buzzer_is_on() && ioboard_get_output(2) == 1;
}

bool silent() {
    return !buzzer_is_on() && ioboard_get_output(2) == 0;
}

class FaultDisplayTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT), 0); }

    void SetUp() override {
        for (int channel : {0, 1, 4})
            root_.make_pwm(channel);
        make_dirs(root_.at("/app/data/config"));
        ASSERT_TRUE(timer_init(20));
        settings_store_open();
        settings_apply();
        text_metrics_apply(LANGUAGE_ENGLISH);
        ASSERT_TRUE(gfx_canvas_init(W, H));
        page_manager_init(100, 100, 50);
        page_register(PAGE_GAUGES_1, nullptr, gauge_draw, nullptr, nullptr);
        page_register(PAGE_SETTINGS_MENU, nullptr, settings_draw, nullptr, nullptr);
        buzzer_mute(false);
        buzzer_off();
        ioboard_set_output(2, 0);
        fault_display_init();
    }
    void TearDown() override {
        fault_display_init();  // stops a cadence that a test left running
        settings_store_close();
    }

    static void frames(int n = 3) {
        for (int i = 0; i < n; ++i) {
            page_frame_step();
            gfx_compose(nullptr);
        }
    }
    static void show(int32_t page) {
        page_show(page);
        frames();
    }
    static void report(uint32_t group, uint32_t code, bool active = true) {
        fault_report(group, code, kEngine, active ? 1 : 0);
        fault_report_done();
        frames();
    }

    DeviceRoot root_;
};

TEST_F(FaultDisplayTest, WhatPopsUpAndWhatSounds) {
    const struct {
        const char* name;
        int32_t page;
        uint32_t group, code;
        uint16_t box;  // GFX_TRANSPARENT: no box
        bool sounds;
        int32_t listed;
    } cases[] = {
        {"red audible on a gauge page", PAGE_GAUGES_1, FAULT_GROUP_CH, 3, 0xF800, true, 1},
        {"amber silent on a gauge page", PAGE_GAUGES_1, FAULT_GROUP_CH, 1, 0xFBE4, false, 1},
        {"amber audible", PAGE_GAUGES_1, FAULT_GROUP_MECH_CM, 22, 0xFBE4, true, 1},
        {"red silent", PAGE_GAUGES_1, FAULT_GROUP_MECH_CM, 17, 0xF800, false, 1},
        {"no colour: only listed", PAGE_GAUGES_1, FAULT_GROUP_CH, 13, GFX_TRANSPARENT, false, 1},
        {"red audible on a settings page: sound, no box", PAGE_SETTINGS_MENU, FAULT_GROUP_CH, 3,
         GFX_TRANSPARENT, true, 1},
        {"amber on a settings page", PAGE_SETTINGS_MENU, FAULT_GROUP_CH, 1, GFX_TRANSPARENT, false,
         1},
        {"the low-oil row is never activated", PAGE_GAUGES_1, FAULT_GROUP_LOW_OIL, 153,
         GFX_TRANSPARENT, false, 0},
        {"a pair without a row is dropped", PAGE_GAUGES_1, FAULT_GROUP_CH, 45, GFX_TRANSPARENT,
         false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fault_display_init();
        show(c.page);
        report(c.group, c.code);
        EXPECT_EQ(fault_list_displayable_count(), c.listed);
        // Above the first code line, inside the box.
        EXPECT_EQ(fg((W - 1) / 2, 84), c.box) << std::hex << fg((W - 1) / 2, 84);
        EXPECT_EQ(fault_alarm_is_running(), c.sounds);
        EXPECT_EQ(sounding(), c.sounds);
        if (!c.sounds) {
            EXPECT_TRUE(silent());
        }
    }
}

TEST_F(FaultDisplayTest, CadencePulsesAtOneHertzUntilAcknowledged) {
    show(PAGE_GAUGES_1);
    report(FAULT_GROUP_CH, 3);
    // 10 ms ticks: on for 500 ms of every 1000 ms, buzzer and output together. Every tick is
    // looked at, so each on and off time is measured to the tick.
    std::vector<int> runs;  // ticks of each on, then off, period; from the report on
    bool on = true;
    runs.push_back(0);
    for (int t = 0; t < 300; ++t) {
        EXPECT_TRUE(sounding() || silent()) << "tick " << t;
        if (sounding() != on) {
            on = !on;
            runs.push_back(0);
        }
        ++runs.back();
        timer_tick();
    }
    EXPECT_EQ(runs, (std::vector<int>{50, 50, 50, 50, 50, 50}));

    // The box carries its code line in black.
    const auto [x0, x1] = span(0xF800, (H - 1) / 2 - 20);
    ASSERT_GE(x0, 0);
    int black = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = x0; x <= x1; ++x)
            black += fg(x, y) == 0x0000 ? 1 : 0;
    EXPECT_GT(black, 50);

    fault_acknowledge();
    EXPECT_TRUE(silent());
    EXPECT_FALSE(fault_alarm_is_running());
    ticks(200);
    EXPECT_TRUE(silent());
    frames();
    EXPECT_EQ(span(0xF800).first, -1) << "the box goes";
    EXPECT_EQ(fault_list_entry(0).state, FAULT_ACKNOWLEDGED);

    // Acknowledged faults stay quiet; a new one sounds again.
    report(FAULT_GROUP_CH, 3);
    EXPECT_FALSE(fault_alarm_is_running());
    report(FAULT_GROUP_CH, 4);
    EXPECT_TRUE(sounding());
    EXPECT_NE(span(0xF800).first, -1);
}

TEST_F(FaultDisplayTest, ClearedFaultStopsTheAlarmAndTheBox) {
    show(PAGE_GAUGES_1);
    report(FAULT_GROUP_CH, 3);
    ASSERT_TRUE(sounding());
    report(FAULT_GROUP_CH, 3, false);
    EXPECT_TRUE(silent());
    EXPECT_EQ(span(0xF800).first, -1);
}

TEST_F(FaultDisplayTest, PopupBelongsToTheGaugePages) {
    show(PAGE_GAUGES_1);
    report(FAULT_GROUP_CH, 1);
    ASSERT_NE(span(0xFBE4).first, -1);
    show(PAGE_SETTINGS_MENU);
    EXPECT_EQ(span(0xFBE4).first, -1);
    show(PAGE_GAUGES_1);
    EXPECT_NE(span(0xFBE4).first, -1);
}

// Two unacknowledged faults: the higher list position shows.
TEST_F(FaultDisplayTest, HigherEntryShows) {
    show(PAGE_GAUGES_1);
    report(FAULT_GROUP_CH, 3);
    report(FAULT_GROUP_CH, 1);
    EXPECT_NE(span(0xFBE4).first, -1);
    EXPECT_EQ(span(0xF800).first, -1);
    EXPECT_TRUE(sounding()) << "the red one below still sounds";
}

// A silent fault seen first on a settings page leaves the sound armed for a serious one; once
// sounding, the alarm runs until acknowledged and the next serious fault sounds again.
TEST_F(FaultDisplayTest, SilentFaultDoesNotSpendTheSound) {
    show(PAGE_SETTINGS_MENU);
    report(FAULT_GROUP_CH, 1);
    EXPECT_TRUE(silent());
    report(FAULT_GROUP_CH, 3);
    EXPECT_TRUE(sounding());
    fault_acknowledge();
    frames();
    EXPECT_TRUE(silent());
    report(FAULT_GROUP_CH, 4);
    EXPECT_TRUE(sounding());
}

TEST_F(FaultDisplayTest, BoxFollowsTheLongerCodeLine) {
    const struct {
        int32_t longest, size, width, height;
        gfx_rect box;
    } cases[] = {
        {13, 28, 320, 240, {55, 82, 263, 155}},  // "Code 3 Lever" / " sensor fault"
        {29, 28, 320, 240, {-73, 82, 391, 155}},
        {7, 20, 320, 240, {119, 93, 199, 145}},
        {13, 28, 800, 480, {295, 202, 503, 275}},
    };
    for (const auto& c : cases) {
        const gfx_rect r = fault_popup_box(c.longest, c.size, c.width, c.height);
        EXPECT_EQ((std::array{r.x0, r.y0, r.x1, r.y1}),
                  (std::array{c.box.x0, c.box.y0, c.box.x1, c.box.y1}))
            << c.longest << " bytes at " << c.size;
    }
    // On the screen, clamped to it.
    show(PAGE_GAUGES_1);
    report(FAULT_GROUP_CH, 3);
    EXPECT_EQ(span(0xF800, 84), (std::pair<int32_t, int32_t>{55, 263}));
    EXPECT_EQ(span(0xF800, 81).first, -1);
    EXPECT_NE(span(0xF800, 155).first, -1);
    EXPECT_EQ(span(0xF800, 156).first, -1);
    fault_acknowledge();
    report(FAULT_GROUP_MAN_CM, 12);  // " Unexpected Steering Response"
    EXPECT_EQ(span(0xF800, 84), (std::pair<int32_t, int32_t>{0, W - 1}));
}

TEST_F(FaultDisplayTest, LineTooWideForThePanelIsDrawnSmaller) {
    const struct {
        const char* line;
        int32_t size;
        bool smaller;
    } cases[] = {
        {"Code 3 Lever", 28, false},
        {" Unexpected Steering Response", 28, true},
        {"Code 29 NMEA network", 28, true},
        {"", 28, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const int32_t s = fault_popup_line_size(c.line, c.size, W - 1);
        EXPECT_EQ(s < c.size, c.smaller);
        EXPECT_LE(gfx_text_width(GFX_FACE_SANS, s, c.line, 0), W - 1);
        if (c.smaller) {
            EXPECT_GT(gfx_text_width(GFX_FACE_SANS, s + 1, c.line, 0), W - 1);
        }
    }
}

// Rendered with the embedded face, not counted in bytes: every code line of every language is
// drawn within both panels, the ones too wide at the pop-up size a little smaller.
TEST_F(FaultDisplayTest, EveryCodeLineIsDrawnWithinThePanel) {
    constexpr uint32_t kLanguages[] = {LANGUAGE_ENGLISH, LANGUAGE_SPANISH, LANGUAGE_FRENCH,
                                       LANGUAGE_GERMAN, LANGUAGE_ITALIAN};
    for (const int32_t w : {320, 800}) {
        const int32_t room = 2 * ((w - 1) / 2) + 1;
        int smaller = 0;
        for (uint32_t language : kLanguages) {
            text_metrics_apply(language);
            fault_texts_build(language);
            const int32_t size = text_metrics_popup_font_size();
            for (int32_t row = 0; row < FAULT_ROW_COUNT; ++row) {
                if (fault_table[row].colour == FAULT_COLOUR_NONE) continue;
                for (int32_t field : {FAULT_CODE_1, FAULT_CODE_2}) {
                    const char* line = fault_text(row, field);
                    const int32_t s = fault_popup_line_size(line, size, room);
                    ASSERT_LE(gfx_text_width(GFX_FACE_SANS, s, line, 0), room)
                        << w << " px, language " << language << ": \"" << line << "\"";
                    EXPECT_GE(s, size * 2 / 3) << "still readable: \"" << line << "\"";
                    smaller += s < size ? 1 : 0;
                }
            }
        }
        std::printf("%d px: %d code lines drawn smaller than the pop-up size\n", w, smaller);
        if (w == 320) {
            EXPECT_GT(smaller, 0);
        } else {
            EXPECT_EQ(smaller, 0);
        }
    }
    text_metrics_apply(LANGUAGE_ENGLISH);
    fault_texts_build(LANGUAGE_ENGLISH);
}

TEST_F(FaultDisplayTest, LanguageChangeWhileShownDrawsTheNewLines) {
    show(PAGE_GAUGES_1);
    report(FAULT_GROUP_CH, 3);
    const int32_t row = fault_find(FAULT_GROUP_CH, 3);
    auto expected = [&] {
        const size_t longest = std::max(std::strlen(fault_text(row, FAULT_CODE_1)),
                                        std::strlen(fault_text(row, FAULT_CODE_2)));
        const gfx_rect r =
            fault_popup_box(static_cast<int32_t>(longest), text_metrics_popup_font_size(), W, H);
        return std::pair<int32_t, int32_t>{std::max(r.x0, 0), std::min(r.x1, W - 1)};
    };
    const auto english = expected();
    EXPECT_EQ(span(0xF800), english);
    apply_language(LANGUAGE_GERMAN);
    frames(1);
    EXPECT_STRNE(fault_text(row, FAULT_CODE_1), "Code 3 Lever");
    EXPECT_NE(expected(), english);
    EXPECT_EQ(span(0xF800), expected());
    apply_language(LANGUAGE_ENGLISH);
}

}  // namespace
