// The fault list page on the real page manager, key bar and canvas: the split rule and the
// detail layout, navigation with wrap, the title, key 3 and leaving the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/keys.h"
#include "gfx/canvas.h"
#include "gfx/text.h"
#include "os/timer.h"
#include "storage/settings.h"
#include "storage/settings_store.h"
#include "tests/display/display_fixture.h"
#include "ui/faults/fault_display.h"
#include "ui/faults/fault_list.h"
#include "ui/faults/page_fault_list.h"
#include "ui/page.h"
#include "ui/texts/fault_table.h"
#include "ui/texts/text_metrics.h"
#include "ui/texts/texts.h"
#include "ui/widgets/key_bar.h"
#include "ui/widgets/settings_frame.h"
#include "ui/widgets/text_style.h"

namespace {

constexpr int32_t W = 320, H = 240;
constexpr uint32_t kEngine = 0x20;

// The cut is at the first blank at or after byte length / 2, and that blank stays at the head of
// the second part. "Check PRVT network cable" has 24 bytes, so the search starts at byte 12,
// ignores the blanks at 5 and 10 and cuts at 18.
TEST(FaultSplit, CutsAtTheFirstBlankFromTheMiddle) {
    const struct {
        const char* field;
        bool split;
        const char* first;
        const char* second;
    } cases[] = {
        {"Check PRVT network cable", true, "Check PRVT network", " cable"},
        {"Service immediately", false, "", ""},  // middle byte 9; no blank after it
        {"ab cd", true, "ab", " cd"},            // the blank is the middle byte
        {"abcd ", true, "abcd", " "},
        {"", false, "", ""},
        {"   ", true, " ", "  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // Both buffers start as "x", so a split that returns true without writing them fails the
        // string checks.
        char first[64] = "x", second[64] = "x";
        EXPECT_EQ(fault_split_field(c.field, first, second, sizeof first), c.split);
        if (c.split) {
            EXPECT_STREQ(first, c.first);
            EXPECT_STREQ(second, c.second);
        }
    }
}

// Fields 0 and 1 form the title, 2 and 3 the actions. The title halves join as they stand, so the
// second brings its own leading blank, while the actions get a blank between them unless the
// second already starts with one: "Manually" and " align" keep a single blank.
TEST(FaultDetailLayout, FieldsShareOrSplitLines) {
    using Lines = std::vector<std::pair<std::string, int32_t>>;
    const struct {
        const char* name;
        const char* fields[4];
        // Line step. Lines within the title or within the actions are d apart, and the first
        // action line comes one and a half d below the last title line, rounded down: 84 + 18 =
        // 102 and 102 + 27 = 129 for d 18, but 84 + 19 for d 13.
        int32_t d;
        Lines lines;
    } cases[] = {
        {"short pairs share a line",
         {"Port lever sensor 0", " over range", "Service soon", ""},
         18,
         {{"Port lever sensor 0 over range", 84}, {"Service soon", 84 + 27}}},
        {"a long title takes two lines; actions join with a blank",
         {"Steering Module Temperature", " Above Expected Range", "Reduce speed", "Service soon"},
         18,
         {{"Steering Module Temperature", 84},
          {" Above Expected Range", 102},
          {"Reduce speed Service soon", 129}}},
        {"actions too long to join take a line each",
         {"Unexpected Steering Response", " ", "Manually align engines", "Service immediately"},
         18,
         {{"Unexpected Steering Response ", 84},
          {"Manually align engines", 111},
          {"Service immediately", 129}}},
        {"a long action is split at its middle blank",
         {"JOY1 Private", " Communications Lost",
          "Check PRVT network cable and connectors on the way", "Service soon"},
         18,
         {{"JOY1 Private Communications Lost", 84},
          {"Check PRVT network cable and", 111},
          {" connectors on the way", 129},
          {"Service soon", 147}}},
        {"smaller detail font: a longer pair still fits",
         {"Steering Module Temperature", " Above Expected Range", "Manually", " align"},
         13,
         {{"Steering Module Temperature Above Expected Range", 84}, {"Manually align", 84 + 19}}},
        {"a long field without a blank after its middle stays one line",
         {"X", "", "Werkstattaufenthaltsnotwendigkeit jetzt",
          "Bald Servicewerkstattaufenthaltsnotwendig"},
         18,
         {{"X", 84},
          {"Werkstattaufenthaltsnotwendigkeit", 111},
          {" jetzt", 129},
          {"Bald Servicewerkstattaufenthaltsnotwendig", 147}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultDetailLine lines[FAULT_DETAIL_MAX_LINES];
        const int32_t n = fault_detail_layout(c.fields[0], c.fields[1], c.fields[2], c.fields[3],
                                              84, c.d, W, lines);
        Lines got;
        // Only the first n lines are compared, so a wrong count shows up as a missing or extra
        // line.
        for (int32_t i = 0; i < n; ++i)
            got.emplace_back(lines[i].text, lines[i].y);
        EXPECT_EQ(got, c.lines);
    }
    // Fields are taken at most 50 bytes.
    const std::string long_field(80, 'a');
    FaultDetailLine lines[FAULT_DETAIL_MAX_LINES];
    // ASSERT rather than EXPECT, since lines[0] is read next and holds no result if the layout
    // returned 0.
    ASSERT_GE(fault_detail_layout(long_field.c_str(), "", "", "", 84, 18, W, lines), 1);
    EXPECT_EQ(std::string(lines[0].text), std::string(50, 'a'));
}

TEST(FaultSourceLabel, EveryGroupOfTheTable) {
    const std::pair<uint32_t, int32_t> cases[] = {
        {FAULT_GROUP_EMM, 43},      {FAULT_GROUP_CH, 42},     {FAULT_GROUP_MECH_CM, 44},
        {FAULT_GROUP_JOYSTICK, 45}, {FAULT_GROUP_MAN_CM, 46}, {FAULT_GROUP_PRES_SM, 47},
        {FAULT_GROUP_LOW_OIL, 0},
    };
    for (const auto& [group, label] : cases)
        EXPECT_EQ(fault_source_label(group), label) << group;
}

// A test changes something with report() or press(), lets frames() carry it to the layers, then
// reads pixels or the fault list. press() runs its own frames, report() does not.
class FaultListPageTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT), 0); }

    void SetUp() override {
        for (int channel : {0, 1, 4})
            root_.make_pwm(channel);
        // The front keys read released; the test presses them through the key bar.
        for (int line : KEYS_GPIO_LINES)
            write_file(root_.at("/sys/class/gpio/gpio" + std::to_string(line) + "/value"), "1");
        make_dirs(root_.at("/app/data/config"));
        ASSERT_TRUE(timer_init(20));
        settings_store_open();
        settings_apply();
        text_metrics_apply(LANGUAGE_ENGLISH);
        ASSERT_TRUE(gfx_canvas_init(W, H));
        page_manager_init(100, 100, 50);
        key_bar_init();
        key_bar_set_beep([](uint32_t) {});
        // A page to return to: it only clears layer 0, and as it is shown before the fault list,
        // key 5 leads back to it in the last test.
        page_register(
            PAGE_GAUGES_1, nullptr, [] { gfx_clear(0, GFX_TRANSPARENT); }, nullptr, nullptr);
        page_register(fault_list_page);
        fault_display_init();
        page_show(PAGE_GAUGES_1);
        frames();
    }
    void TearDown() override { settings_store_close(); }

    // Steps the page first and composes second, so that what a step draws is composed in the same
    // round. Call it after page_show or report() and before reading pixels.
    static void frames(int n = 2) {
        for (int i = 0; i < n; ++i) {
            page_frame_step();
            gfx_compose(nullptr);
        }
    }
    // Presses and releases key n on the bar.
    static void press(int32_t key) {
        // Static, so the time keeps rising from one test to the next although SetUp starts the key
        // bar again. The first press goes down at 1050 and up at 1100.
        static uint32_t now = 1000;
        // Keys count from 1: key 3 is bit 2, mask 4. Key 0 would be a negative shift, so callers
        // must not pass it.
        key_bar_step(1u << (key - 1), now += 50);
        key_bar_step(0, now += 50);
        frames();
    }
    static void report(uint32_t code, bool active = true) {
        fault_report(FAULT_GROUP_CH, code, kEngine, active ? 1 : 0);
        fault_report_done();
    }
    // The title band of the foreground layer.
    static std::vector<uint16_t> title_pixels() {
        // Rows 0 to 28, the same band that title_of clears. The pixels are copied, so a result
        // stays valid when the band is drawn over.
        const uint16_t* p = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
        return std::vector<uint16_t>(p, p + 29 * W);
    }
    // The same band with only `text` drawn as the page draws its title (this wipes the page's
    // title; the page draws it again when it changes).
    static std::vector<uint16_t> title_of(const std::string& text) {
        gfx_fill_rect(-1, 0, 0, W - 1, 28, GFX_TRANSPARENT, 100, GFX_LAYER_FOREGROUND);
        text_style(GFX_FACE_SANS, text_metrics_title_font_size(), TEXT_ALIGN_CENTRE, 2);
        draw_label(-1, W / 2, 4, text.c_str(), UI_TITLE_TEXT, 100, GFX_LAYER_FOREGROUND);
        return title_pixels();
    }

    DeviceRoot root_;
};

TEST_F(FaultListPageTest, NoFaultsTitleAndBlankBell) {
    page_show(PAGE_FAULT_LIST);
    frames();
    // Taken before title_of runs, which overwrites the band it is compared with.
    const std::vector<uint16_t> shown = title_pixels();
    EXPECT_EQ(shown, title_of("No Faults"));
    // Shows that the comparison can tell two titles apart and does not pass on two blank bands.
    EXPECT_NE(shown, title_of("Fault #1/1"));
    EXPECT_EQ(gfx_layer_pixels(GFX_LAYER_BACKGROUND)[100 * W + 10], UI_SETTINGS_BACKGROUND)
        << "no detail band";
}

TEST_F(FaultListPageTest, KeysPageThroughWithWrapAndTitle) {
    report(1);
    report(3);
    report(5);
    page_show(PAGE_FAULT_LIST);
    frames();
    EXPECT_EQ(gfx_layer_pixels(GFX_LAYER_BACKGROUND)[100 * W + 10], 0x126F);
    // Key 4 goes to the next fault and key 2 to the previous; key 0 stands for no press. With
    // three faults the fourth step wraps from index 2 to 0 and the fifth back to 2. Each press
    // changes the title, which makes the page redraw the band that title_of wiped in the step
    // before.
    const struct {
        int32_t key;
        int32_t index;
        const char* title;
    } steps[] = {
        {0, 0, "Fault #1/3"}, {4, 1, "Fault #2/3"}, {4, 2, "Fault #3/3"},
        {4, 0, "Fault #1/3"}, {2, 2, "Fault #3/3"}, {2, 1, "Fault #2/3"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.title);
        if (s.key != 0) press(s.key);
        EXPECT_EQ(fault_list_current(), s.index);
        EXPECT_EQ(title_pixels(), title_of(s.title));
    }
    // A fault that leaves the list changes the count at once.
    report(5, false);
    // The current fault is code 3 at index 1, so losing code 5 behind it leaves the position at 2
    // and only lowers the count from 3 to 2.
    frames();
    EXPECT_EQ(title_pixels(), title_of("Fault #2/2"));
}

TEST_F(FaultListPageTest, CrossedBellAcknowledgesAndLeavingGoesToTheFirstNew) {
    report(1);
    report(3);
    page_show(PAGE_FAULT_LIST);
    frames();
    press(3);
    EXPECT_EQ(fault_list_unacknowledged_count(), 0);
    EXPECT_EQ(fault_list_entry(0).state, FAULT_ACKNOWLEDGED);
    // Key 3 is blank now: another press does nothing, and the faults stay listed.
    report(5);
    frames();
    // Two steps from index 0 pass the acknowledged codes 1 and 3 and reach code 5, the one new
    // fault, at index 2.
    press(4);
    press(4);
    EXPECT_EQ(fault_list_current(), 2);
    press(5);  // back
    EXPECT_EQ(page_current_id(), PAGE_GAUGES_1);
    EXPECT_EQ(fault_list_current(), 2) << "the first new fault";
}

}  // namespace
