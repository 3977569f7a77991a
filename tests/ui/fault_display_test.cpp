// The fault display on the real page manager, timer service, buzzer and canvas: what pops up,
// what sounds, the cadence, acknowledge and a change of language while the box shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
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
#include "ui/faults/fault_display.h"
#include "ui/faults/fault_list.h"
#include "ui/faults/fault_popup.h"
#include "ui/page.h"
#include "ui/texts/fault_table.h"
#include "ui/texts/text_metrics.h"
#include "ui/texts/texts.h"

namespace {

// The canvas size in pixels; fg and span index the foreground with it, so it must match what SetUp
// passes to gfx_canvas_init.
constexpr int32_t W = 320, H = 240;
constexpr uint32_t kEngine = 0x20;

// Drawing this page leaves the foreground transparent and lets the box appear; settings_draw arms
// the sound alone. This difference is what the tests of the two page kinds rest on.
void gauge_draw() {
    gfx_clear(0x0000, GFX_TRANSPARENT);
    fault_popup_monitor_on();
}

void settings_draw() {
    gfx_clear(0xD69A, GFX_TRANSPARENT);
    fault_add_sound_monitor();
}

// Advances the timers without running a page frame, so what changes here comes from the timer
// service and not from drawing.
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
        // Other colours between the two ends are passed over, so black text inside a box does not
        // shorten its span.
        if (fg(x, y) != colour) continue;
        if (first < 0) first = x;
        last = x;
    }
    return {first, last};
}

bool sounding() {
    return buzzer_is_on() && ioboard_get_output(2) == 1;
}

// Not the opposite of sounding(): when the buzzer and output 2 disagree both functions are false,
// which is how the tests notice the two drifting apart.
bool silent() {
    return !buzzer_is_on() && ioboard_get_output(2) == 0;
}

class FaultDisplayTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT), 0); }

    // The store is opened before its settings are applied, and the canvas exists before a page can
    // draw. The buzzer and output 2 are switched off before fault_display_init, so that a test
    // does not start with the sound of an earlier one.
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
    // The frames after page_show let the page's draw function run, so its monitor is set before a
    // fault is reported.
    static void show(int32_t page) {
        page_show(page);
        frames();
    }
    // One complete report: a single fault, the end of the report, then frames for the box to be
    // drawn or removed. With active false the same group and code clear the fault.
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
        // Empties the list between cases; without it the second case would find two faults listed
        // where it expects one.
        fault_display_init();
        show(c.page);
        report(c.group, c.code);
        EXPECT_EQ(fault_list_displayable_count(), c.listed);
        // Above the first code line, inside the box.
        EXPECT_EQ(fg((W - 1) / 2, 84), c.box) << std::hex << fg((W - 1) / 2, 84);
        EXPECT_EQ(fault_alarm_is_running(), c.sounds);
        EXPECT_EQ(sounding(), c.sounds);
        if (!c.sounds) {
            // Checked on its own because sounding() is also false when just one of the buzzer and
            // the output is on.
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
    // Clearing the fault ends both the sound and the box without an acknowledge.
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
    // The fault was not acknowledged in between, so the box returns with the gauge page and needs
    // no new report.
    show(PAGE_GAUGES_1);
    EXPECT_NE(span(0xFBE4).first, -1);
}

// Two unacknowledged faults: the higher list position shows.
TEST_F(FaultDisplayTest, HigherEntryShows) {
    show(PAGE_GAUGES_1);
    report(FAULT_GROUP_CH, 3);
    // The colours tell the two apart: code 3 is red (0xF800) and audible, code 1 amber (0xFBE4)
    // and silent. The amber box takes the place of the red one, yet the alarm that the red fault
    // started goes on.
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
    // Acknowledged without leaving the page: code 4 must sound although no new page_show has come
    // in between.
    fault_acknowledge();
    frames();
    EXPECT_TRUE(silent());
    report(FAULT_GROUP_CH, 4);
    EXPECT_TRUE(sounding());
}

TEST_F(FaultDisplayTest, BoxFollowsTheLongerCodeLine) {
    const struct {
        // longest counts bytes of the longer code line, not pixels. At size 28 a byte adds 8
        // pixels on each side of the centre column: on 320 pixels 13 bytes give 159 - 104 = 55 to
        // 159 + 104 = 263. 29 bytes give -73 to 391, so the function itself does not clamp to the
        // panel.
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
    // The edges are inclusive: column 263 and row 155 are still red, row 156 is not.
    EXPECT_EQ(span(0xF800, 84), (std::pair<int32_t, int32_t>{55, 263}));
    EXPECT_EQ(span(0xF800, 81).first, -1);
    EXPECT_NE(span(0xF800, 155).first, -1);
    EXPECT_EQ(span(0xF800, 156).first, -1);
    // With the first fault acknowledged, the wide box can only be the second one's. Its line of 29
    // bytes reaches from -73 to 391, which the screen cuts to 0 to 319.
    fault_acknowledge();
    report(FAULT_GROUP_MAN_CM, 12);  // " Unexpected Steering Response"
    EXPECT_EQ(span(0xF800, 84), (std::pair<int32_t, int32_t>{0, W - 1}));
}

constexpr uint32_t kLanguages[] = {LANGUAGE_ENGLISH, LANGUAGE_SPANISH, LANGUAGE_FRENCH,
                                   LANGUAGE_GERMAN, LANGUAGE_ITALIAN};

// The pop-up size on a panel, as the pop-up scales it.
int32_t popup_size(int32_t height) {
    return text_metrics_popup_font_size() * (height - 24) / 216;
}

// Rendered with the embedded face, not counted in bytes: every code line of every language fits
// the box's inner width on both panels, set smaller where it must be, split where even three
// quarters of the size is too wide, and nothing of its text is lost.
TEST_F(FaultDisplayTest, EveryCodeLineFitsInsideItsBox) {
    for (const int32_t w : {320, 800}) {
        const int32_t h = w == 320 ? 240 : 480;
        int smaller = 0, split = 0;
        for (uint32_t language : kLanguages) {
            text_metrics_apply(language);
            fault_texts_build(language);
            const int32_t size = popup_size(h);
            for (int32_t row = 0; row < FAULT_ROW_COUNT; ++row) {
                if (fault_table[row].colour == FAULT_COLOUR_NONE) continue;
                const char* code[2] = {fault_text(row, FAULT_CODE_1),
                                       fault_text(row, FAULT_CODE_2)};
                SCOPED_TRACE(testing::Message() << w << " px, language " << language << ": \""
                                                << code[0] << "\" / \"" << code[1] << "\"");
                const size_t longest = std::max(std::strlen(code[0]), std::strlen(code[1]));
                const gfx_rect box = fault_popup_box(static_cast<int32_t>(longest), size, w, h);
                const gfx_rect inner = fault_popup_inner(box, size, w);
                const FaultPopupLayout l = fault_popup_layout(code[0], code[1], size, w, h);
                std::string joined;
                for (int32_t j = 0; j < l.count; ++j) {
                    const FaultPopupLayout::Line& line = l.line[j];
                    const int32_t width = gfx_text_width(GFX_FACE_SANS, line.size, line.text, 0);
                    EXPECT_GE(line.x - width / 2, inner.x0) << line.text;
                    EXPECT_LE(line.x - width / 2 + width - 1, inner.x1) << line.text;
                    EXPECT_GE(line.y, box.y0);
                    EXPECT_LE(line.y + line.size, box.y1 + 1);
                    EXPECT_GE(line.size, size * 2 / 3) << "still readable";
                    smaller += line.size < size ? 1 : 0;
                    joined += line.text;
                }
                // A split takes out only the blank it breaks at.
                const auto letters = [](std::string t) {
                    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
                    return t;
                };
                EXPECT_EQ(letters(joined), letters(std::string(code[0]) + code[1]));
                split += l.count > 2 ? 1 : 0;
                if (l.count == 2) {
                    EXPECT_STREQ(l.line[0].text, code[0]);
                    EXPECT_STREQ(l.line[1].text, code[1]);
                }
            }
        }
        std::printf("%d px: %d code lines set smaller, %d pop-ups with a line split\n", w, smaller,
                    split);
    }
    text_metrics_apply(LANGUAGE_ENGLISH);
    fault_texts_build(LANGUAGE_ENGLISH);
}

// A line too long for the widest box, even at three quarters, breaks at the blank that leaves
// the two halves most even: moving the word at the break across would not make them closer.
TEST_F(FaultDisplayTest, ALineTooLongForTheBoxBreaksIntoEvenHalves) {
    // As many bytes as a line holds, of wide letters.
    const char* longest = "MWM WMW MWM WMW MWM WMW MWM WMW MWM WMW MWM WMW";
    for (const int32_t w : {320, 800}) {
        SCOPED_TRACE(w);
        const int32_t h = w == 320 ? 240 : 480;
        const FaultPopupLayout l = fault_popup_layout("Code 12", longest, popup_size(h), w, h);
        ASSERT_EQ(l.count, 3) << "the long line in two";
        const int32_t s = l.line[1].size;
        const int32_t first = gfx_text_width(GFX_FACE_SANS, s, l.line[1].text, 0);
        const int32_t second = gfx_text_width(GFX_FACE_SANS, s, l.line[2].text, 0);
        EXPECT_LT(std::abs(first - second), gfx_text_width(GFX_FACE_SANS, s, "MWM ", 0))
            << "\"" << l.line[1].text << "\" / \"" << l.line[2].text << "\"";
    }
}

// On the screen: the rows whose code lines are widest for their box, by rendered width, in every
// language (English group 0x00 code 25 among them, whose "C" and last "M" stood outside it):
// nothing of the text lies outside the box or on its edge.
TEST_F(FaultDisplayTest, TheWidestCodeLinesStayInsideTheBoxOnScreen) {
    for (uint32_t language : kLanguages) {
        apply_language(language);
        const int32_t size = popup_size(H);
        std::vector<std::pair<double, int32_t>> widest;  // width over the box's, row
        for (int32_t row = 0; row < FAULT_ROW_COUNT; ++row) {
            if (fault_table[row].colour == FAULT_COLOUR_NONE) continue;
            const char* code[2] = {fault_text(row, FAULT_CODE_1), fault_text(row, FAULT_CODE_2)};
            const size_t longest = std::max(std::strlen(code[0]), std::strlen(code[1]));
            const gfx_rect box = fault_popup_box(static_cast<int32_t>(longest), size, W, H);
            const int32_t room = std::min(box.x1, W - 1) - std::max(box.x0, 0) + 1;
            for (const char* line : code) {
                widest.push_back(
                    {static_cast<double>(gfx_text_width(GFX_FACE_SANS, size, line, 0)) / room,
                     row});
            }
        }
        std::sort(widest.rbegin(), widest.rend());
        std::vector<int32_t> rows = {widest[0].second, widest[1].second, widest[2].second};
        if (language == LANGUAGE_ENGLISH) rows.push_back(fault_find(FAULT_GROUP_EMM, 25));
        for (int32_t row : rows) {
            SCOPED_TRACE(testing::Message()
                         << "language " << language << " \"" << fault_text(row, FAULT_CODE_1)
                         << "\" / \"" << fault_text(row, FAULT_CODE_2) << "\"");
            fault_display_init();
            show(PAGE_GAUGES_1);
            report(fault_table[row].group, fault_table[row].code);
            const uint16_t colour = static_cast<uint16_t>(fault_table[row].colour);
            const std::pair<int32_t, int32_t> box = span(colour, (H - 1) / 2 - 3);
            ASSERT_GE(box.first, 0) << "no box";
            int outside = 0, on_edge = 0, inside = 0;
            for (int32_t y = 0; y < H; ++y) {
                for (int32_t x = 0; x < W; ++x) {
                    const uint16_t p = fg(x, y);
                    if (p == GFX_TRANSPARENT || p == colour) continue;
                    if (x < box.first || x > box.second) {
                        ++outside;
                    } else if (x == box.first || x == box.second) {
                        ++on_edge;
                    } else {
                        ++inside;
                    }
                }
            }
            EXPECT_EQ(outside, 0);
            EXPECT_EQ(on_edge, 0);
            EXPECT_GT(inside, 100) << "the lines are drawn";
        }
    }
    apply_language(LANGUAGE_ENGLISH);
}

TEST_F(FaultDisplayTest, LanguageChangeWhileShownDrawsTheNewLines) {
    show(PAGE_GAUGES_1);
    report(FAULT_GROUP_CH, 3);
    const int32_t row = fault_find(FAULT_GROUP_CH, 3);
    // Works from the texts and the font size in force at the time of the call, so the same lambda
    // gives the English columns before the change and the German ones after it. The ends are
    // clamped to the screen as the drawn box is.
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
    // A single frame has to be enough to redraw the box, with no new report and no page change.
    frames(1);
    EXPECT_STRNE(fault_text(row, FAULT_CODE_1), "Code 3 Lever");
    // If both languages gave the same width, the next check would pass even with the old box still
    // on screen.
    EXPECT_NE(expected(), english);
    EXPECT_EQ(span(0xF800), expected());
    apply_language(LANGUAGE_ENGLISH);
}

}  // namespace
