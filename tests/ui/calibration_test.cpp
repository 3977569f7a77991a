// The calibration model and pages: the volume the senders are told, the level codes, the
// points cycle, the tank list, the volume edit on the key bar with a fake clock, the level
// confirmation, and the trim and tilt steps.
#include <cmath>
#include <cstdint>
#include <vector>

#include "gfx/text.h"
#include "n2k/n2k.h"
#include "n2k/n2k_codes.h"
#include "tests/ui/ui_fixture.h"
#include "ui/calibration/calibration_pages.h"
#include "ui/calibration/fluid_tanks.h"
#include "ui/calibration/trim_tilt_steps.h"
#include "ui/pages_register.h"
#include "ui/texts/text_metrics.h"
#include "ui/texts/texts.h"
#include "ui/widgets/key_bar.h"

namespace {

TEST(FluidCapacity, VolumeAsShownBecomesTenthsOfALitre) {
    const struct {
        float volume;
        uint8_t unit;
        uint32_t tenths;
    } cases[] = {
        {120.0f, 0, 1200},
        {120.9f, 0, 1209},  // the tenth shown is the tenth sent
        {120.96f, 0, 1210},
        {10.0f, 1, 379},
        {117.4f, 1, 4444},  // US gallons: not cut to 117
        {52.8f, 1, 1999},
        {5.28344f, 1, 201},  // 20 L shown as 5.3 gallons
        {10.0f, 2, 455},     // imperial gallons
        {0.0f, 1, 0},
        {-1.0f, 0, 0},                    // nothing below zero
        {2.0e9f, 1, FLUID_CAPACITY_MAX},  // too large for the message: the largest it carries
        {NAN, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fluid_capacity_to_sender(c.volume, c.unit), c.tenths)
            << c.volume << " in unit " << int{c.unit};
    }
    // A reported capacity goes back as reported, to the tenth.
    EXPECT_EQ(fluid_capacity_tenths(20.0f), 200u);
    EXPECT_EQ(fluid_capacity_tenths(380.0f), 3800u);
    EXPECT_EQ(fluid_capacity_tenths(0.1f), 1u);
}

TEST(FluidVolumeEdit, MinusNeverGoesBelowZeroAndAHeldMinusStopsAboveOne) {
    const struct {
        float volume, pressed, held;
    } cases[] = {
        {40.0f, 39.0f, 35.0f}, {3.0f, 2.0f, 3.0f}, {6.0f, 5.0f, 6.0f},
        {6.5f, 5.5f, 1.5f},    {1.0f, 0.0f, 1.0f}, {0.4f, 0.0f, 0.4f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(fluid_volume_minus_press(c.volume), c.pressed) << c.volume;
        EXPECT_FLOAT_EQ(fluid_volume_minus_hold(c.volume), c.held) << c.volume;
    }
}

TEST(FluidLevels, CodesOfEveryRowCountAndRow) {
    const struct {
        int32_t rows;
        std::vector<int32_t> a;  // per row
        int32_t b;
        std::vector<int32_t> text;
    } cases[] = {
        {2, {0, 4}, 0, {15, 19}},
        {3, {0, 2, 4}, 1, {15, 17, 19}},
        {5, {0, 1, 2, 3, 4}, 2, {15, 16, 17, 18, 19}},
    };
    for (const auto& c : cases) {
        for (int32_t row = 0; row < c.rows; ++row) {
            const FluidLevelCode code = fluid_level_code(c.rows, row);
            EXPECT_EQ(code.a, c.a[row]) << c.rows << " rows, row " << row;
            EXPECT_EQ(code.b, c.b) << c.rows << " rows, row " << row;
            EXPECT_EQ(fluid_level_text(c.rows, row), c.text[row]);
        }
        EXPECT_EQ(fluid_level_code(c.rows, c.rows).a, 255) << "a row past the count";
        EXPECT_EQ(fluid_level_code(c.rows, -1).a, 255);
        EXPECT_EQ(fluid_level_text(c.rows, c.rows), -1);
    }
}

TEST(FluidLevels, PointsCycleTwoThreeFiveAndEachChangeForgetsTheLevelsSent) {
    fluid_reset();
    const int32_t expected[] = {3, 5, 2, 3};
    for (int32_t points : expected) {
        fluid_set_level_done(1, 0);
        fluid_set_level_done(1, 4);
        fluid_set_level_done(2, 1);  // another tank keeps its own
        fluid_cycle_points(1);
        EXPECT_EQ(fluid_points(1), points);
        for (int32_t row = 0; row < FLUID_LEVELS_MAX; ++row)
            EXPECT_FALSE(fluid_level_done(1, row)) << row;
        EXPECT_TRUE(fluid_level_done(2, 1));
    }
    EXPECT_EQ(fluid_points(0), 2);
    // Values no cycle produces still land on 2, 3 or 5.
    EXPECT_EQ(fluid_next_points(4), 5);
    EXPECT_EQ(fluid_next_points(9), 2);
    fluid_reset();
}

TEST(FluidTanks, TablesOfBothEngineSystems) {
    EXPECT_EQ(fluid_tank_count(0), 0);
    EXPECT_EQ(fluid_tank_count(2), 3);
    EXPECT_EQ(fluid_capacity_id(2, 2), LIVE_OIL_CAPACITY_1);
    EXPECT_EQ(fluid_tank_type(2, 1), FLUID_TYPE_FUEL);
    EXPECT_EQ(fluid_tank_type(2, 2), FLUID_TYPE_OIL);
    EXPECT_EQ(fluid_capacity_id(2, 3), -1);
    EXPECT_EQ(fluid_tank_count(1), 8);
    EXPECT_EQ(fluid_capacity_id(1, 7), LIVE_OIL_CAPACITY_4);
    EXPECT_EQ(fluid_tank_type(1, 3), FLUID_TYPE_FUEL);
    EXPECT_EQ(fluid_tank_type(1, 4), FLUID_TYPE_OIL);
    EXPECT_STREQ(fluid_tank_name(1, 2), "Fuel Tank 3");
    EXPECT_STREQ(fluid_tank_name(1, 6), "Aux Oil 3");
    EXPECT_STREQ(fluid_tank_name(1, 8), "");
}

std::vector<int32_t> visible(const FluidTankList& list) {
    int32_t tanks[FLUID_VISIBLE_ROWS];
    const int32_t n = fluid_list_visible(list, tanks);
    return std::vector<int32_t>(tanks, tanks + n);
}

TEST(FluidTankList, EightTanksScrollByOneAndStopAtTheEnds) {
    FluidTankList list;
    const bool all[FLUID_TANKS] = {true, true, true, true, true, true, true, true};
    EXPECT_TRUE(fluid_list_refresh(&list, all, FLUID_TANKS));
    EXPECT_FALSE(fluid_list_refresh(&list, all, FLUID_TANKS)) << "same count";
    EXPECT_EQ(visible(list), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    for (int i = 0; i < 5; ++i)
        fluid_list_next(&list);
    EXPECT_EQ(list.selected, 5);
    EXPECT_EQ(list.scroll, 0) << "the sixth row is still on screen";
    fluid_list_next(&list);  // "Aux Oil 3"
    EXPECT_EQ(list.selected, 6);
    EXPECT_EQ(visible(list), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    fluid_list_next(&list);
    fluid_list_next(&list);  // no wrap
    EXPECT_EQ(list.selected, 7);
    EXPECT_EQ(visible(list), (std::vector<int32_t>{2, 3, 4, 5, 6, 7}));
    for (int i = 0; i < 5; ++i)
        fluid_list_previous(&list);
    EXPECT_EQ(list.selected, 2);
    EXPECT_EQ(list.scroll, 2) << "the first visible row needs no scroll yet";
    fluid_list_previous(&list);
    EXPECT_EQ(list.selected, 1);
    EXPECT_EQ(visible(list).front(), 1);
    fluid_list_previous(&list);
    fluid_list_previous(&list);  // no wrap
    EXPECT_EQ(list.selected, 0);
    EXPECT_EQ(list.scroll, 0);
}

TEST(FluidTankList, GapsAreSkippedAndATankDisappearingSelectsTheFirstPresent) {
    FluidTankList list;
    const bool some[3] = {false, true, true};
    EXPECT_TRUE(fluid_list_refresh(&list, some, 3));
    EXPECT_EQ(list.selected, 1);
    fluid_list_next(&list);
    EXPECT_EQ(list.selected, 2);
    fluid_list_previous(&list);
    fluid_list_previous(&list);
    EXPECT_EQ(list.selected, 1) << "tank 0 is absent";

    fluid_list_next(&list);
    const bool gone[3] = {true, false, true};  // same count, another tank: nothing moves
    EXPECT_FALSE(fluid_list_refresh(&list, gone, 3));
    const bool fewer[3] = {false, false, true};
    EXPECT_TRUE(fluid_list_refresh(&list, fewer, 3));
    EXPECT_EQ(list.selected, 2);
    EXPECT_EQ(visible(list), (std::vector<int32_t>{2}));
    const bool none[3] = {};
    EXPECT_TRUE(fluid_list_refresh(&list, none, 3));
    EXPECT_EQ(list.count, 0);
    EXPECT_TRUE(visible(list).empty());
    fluid_list_next(&list);  // nothing to go to
    fluid_list_previous(&list);
    EXPECT_EQ(list.selected, 2) << "with no tank the selection is left";
}

// The steering units as the fake sees them: the commands sent, the units each went to, and
// each unit's acknowledgements by address.
struct FakeSteering {
    std::vector<uint32_t> sent;
    std::vector<uint8_t> units = {0x30, 0x31};
    bool send_ok = true;
    N2kSteeringAnswer answers[256] = {};
    uint32_t now_ms = 10000;
    void answer(uint8_t unit, bool ok) {
        answers[unit].ok = ok ? 1 : 0;
        ++answers[unit].acknowledgements;
    }
    void answer_all(bool ok) {
        for (uint8_t unit : units)
            answer(unit, ok);
    }
};
FakeSteering g_steering;
bool fake_send(uint32_t step, N2kSteeringTargets* sent_to) {
    g_steering.sent.push_back(step);
    *sent_to = {};
    if (!g_steering.send_ok) return false;
    for (uint8_t unit : g_steering.units)
        sent_to->address[sent_to->count++] = unit;
    return true;
}
N2kSteeringAnswer fake_answer_from(uint8_t address) {
    return g_steering.answers[address];
}
SteeringView view() {
    return {fake_answer_from, g_steering.now_ms};
}
void fresh_steering() {
    g_steering = FakeSteering{};
}

TEST(TrimTiltSteps, TrimTeachesBothEndsThenShowsTheAnswer) {
    fresh_steering();
    CalibrationProcedure p;
    EXPECT_EQ(trim_lines(p, view()).text[1], 23);  // "as trim down or 0%."
    EXPECT_TRUE(trim_confirm(&p, fake_send, view())) << "the next instruction shows at once";
    EXPECT_EQ(p.step, 1);
    EXPECT_EQ(trim_lines(p, view()).text[1], 24);  // "as trim up or 100%."
    g_steering.answer_all(true);
    EXPECT_FALSE(trim_confirm(&p, fake_send, view())) << "the acknowledgements redraw";
    EXPECT_EQ(g_steering.sent, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(trim_lines(p, view()).text[1], 24) << "the instructions until both answer";
    g_steering.answer_all(true);
    ASSERT_EQ(trim_lines(p, view()).count, 1);
    EXPECT_EQ(trim_lines(p, view()).text[0], 26);  // "Trim Calibration Finished !"
    // The result stays: key 1 sends nothing more and the page never shows an empty step.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(trim_confirm(&p, fake_send, view()));
    EXPECT_EQ(g_steering.sent.size(), 2u);
    EXPECT_EQ(trim_lines(p, view()).text[0], 26);
    calibration_leave(&p);
    EXPECT_EQ(p.step, 0);
    EXPECT_EQ(p.send_result, 0);
}

// Two steering units: a step is taken only when each unit it went to accepted it after the
// send; a refusal from either, or no answer within the wait, fails it.
TEST(TrimTiltSteps, EveryUnitTheCommandWentToMustTakeIt) {
    const struct {
        const char* name;
        std::vector<std::pair<uint8_t, bool>> first, second;  // answers to each point
        int32_t text;
    } cases[] = {
        {"both take both", {{0x30, true}, {0x31, true}}, {{0x30, true}, {0x31, true}}, 26},
        {"port refuses, starboard takes",
         {{0x30, true}, {0x31, true}},
         {{0x30, false}, {0x31, true}},
         27},
        {"starboard refuses, port takes",
         {{0x30, true}, {0x31, true}},
         {{0x31, false}, {0x30, true}},
         27},
        {"one answers, the other never", {{0x30, true}, {0x31, true}}, {{0x30, true}}, 27},
        {"the 0 % point refused by one", {{0x30, false}, {0x31, true}}, {}, 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_steering();
        CalibrationProcedure p;
        trim_confirm(&p, fake_send, view());
        for (const auto& [unit, ok] : c.first)
            g_steering.answer(unit, ok);
        trim_confirm(&p, fake_send, view());
        for (const auto& [unit, ok] : c.second)
            g_steering.answer(unit, ok);
        g_steering.now_ms += CALIBRATION_ANSWER_MS;  // the wait is over
        const CalibrationLines l = trim_lines(p, view());
        ASSERT_EQ(l.count, 1);
        EXPECT_EQ(l.text[0], c.text);
    }
    // A unit's answer before the send is not one to it.
    fresh_steering();
    CalibrationProcedure p;
    g_steering.answer_all(true);
    trim_confirm(&p, fake_send, view());
    EXPECT_EQ(calibration_answer(p, view()), CalibrationAnswer::waiting);
    g_steering.answer(0x30, true);
    EXPECT_EQ(calibration_answer(p, view()), CalibrationAnswer::waiting);
    g_steering.answer(0x31, true);
    EXPECT_EQ(calibration_answer(p, view()), CalibrationAnswer::taken);
}

// Three quick presses of key 1: the 0 % point goes out once; the presses that follow wait for
// its answer instead of teaching the 100 % point at the same position, and no step shows an
// empty panel. Without an answer the wait ends as a failure.
TEST(TrimTiltSteps, Key1WaitsForTheAnswerToTheStepJustSent) {
    fresh_steering();
    CalibrationProcedure p;
    for (int i = 0; i < 3; ++i) {
        trim_confirm(&p, fake_send, view());
        g_steering.now_ms += 85;
        EXPECT_GT(trim_lines(p, view()).count, 0);
    }
    EXPECT_EQ(g_steering.sent, (std::vector<uint32_t>{1}));
    EXPECT_EQ(p.step, 1);
    g_steering.answer_all(true);
    trim_confirm(&p, fake_send, view());
    EXPECT_EQ(g_steering.sent, (std::vector<uint32_t>{1, 0}));
    for (int i = 0; i < 3; ++i) {
        trim_confirm(&p, fake_send, view());
        EXPECT_GT(trim_lines(p, view()).count, 0);
    }
    EXPECT_EQ(g_steering.sent.size(), 2u);
    EXPECT_EQ(trim_lines(p, view()).text[1], 24) << "waiting: the 100 % instructions";
    g_steering.now_ms += CALIBRATION_ANSWER_MS;
    EXPECT_EQ(calibration_answer(p, view()), CalibrationAnswer::unanswered);
    EXPECT_EQ(trim_lines(p, view()).text[0], 27);  // no answer: "Trim Calibration Failed !"

    // Not answered within the wait, the 0 % point fails the calibration: the 100 % point is not
    // sent after it.
    fresh_steering();
    CalibrationProcedure q;
    trim_confirm(&q, fake_send, view());
    g_steering.now_ms += CALIBRATION_ANSWER_MS;
    EXPECT_TRUE(trim_confirm(&q, fake_send, view()));
    EXPECT_EQ(g_steering.sent, (std::vector<uint32_t>{1}));
    EXPECT_EQ(trim_lines(q, view()).text[0], 27);
}

TEST(TrimTiltSteps, TiltLimitResetAndAFailedSend) {
    fresh_steering();
    CalibrationProcedure p;
    tilt_reset(&p, fake_send, view());
    EXPECT_EQ(p.step, 0) << "the instructions stay";
    const CalibrationLines l = tilt_lines(p, view());
    ASSERT_EQ(l.count, 5);
    EXPECT_EQ(l.offset[3], 4) << "one empty line between the two instructions";
    EXPECT_TRUE(l.tilt_layout);
    EXPECT_FALSE(tilt_confirm(&p, fake_send, view()));
    EXPECT_EQ(g_steering.sent, (std::vector<uint32_t>{0})) << "the limit waits for the reset";
    g_steering.answer_all(true);
    EXPECT_FALSE(tilt_confirm(&p, fake_send, view()));
    EXPECT_EQ(g_steering.sent, (std::vector<uint32_t>{0, 1}));
    EXPECT_TRUE(tilt_lines(p, view()).tilt_layout) << "the instructions until the answer";
    g_steering.answer(0x30, true);
    g_steering.answer(0x31, false);
    EXPECT_EQ(tilt_lines(p, view()).text[0], 34);  // "Tilt Calibration Failed !"
    EXPECT_FALSE(tilt_lines(p, view()).tilt_layout) << "the result stands where the trim's does";
    tilt_reset(&p, fake_send, view());
    EXPECT_FALSE(tilt_confirm(&p, fake_send, view()));
    EXPECT_EQ(g_steering.sent.size(), 2u) << "nothing after the result";
    EXPECT_EQ(tilt_lines(p, view()).count, 1) << "the result stays";

    calibration_leave(&p);
    g_steering.send_ok = false;  // stack offline, no steering unit known
    tilt_confirm(&p, fake_send, view());
    EXPECT_EQ(tilt_lines(p, view()).text[0], 34);
}

TEST(TrimTiltSteps, FirstLineByTheLanguagesLinePitch) {
    EXPECT_EQ(trim_first_line_y(18), 88);  // English: lines at 88, 106, 124
    EXPECT_EQ(trim_first_line_y(13), 80);  // French: 80.5
    EXPECT_EQ(trim_first_line_y(14), 82);
    EXPECT_EQ(tilt_first_line_y(18), 62);  // English: 62, 80, 98, 134, 152
    EXPECT_EQ(tilt_first_line_y(13), 54);
}

// The tank configurations the pages sent, as a fake sender took them.
struct TankConfig {
    uint32_t tank;
    uint8_t type, a, b;
    uint32_t capacity;
};
std::vector<TankConfig> g_configs;
bool g_config_sent = true;  // what the fake answers: false as a stack offline would
bool fake_tank_config(uint32_t tank, uint8_t type, uint8_t a, uint8_t b, uint32_t capacity) {
    g_configs.push_back({tank, type, a, b, capacity});
    return g_config_sent;
}

// The fluid pages on a canvas with the real key bar, driven with a fake clock.
class FluidPagesTest : public UiFixture {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT), 0); }
    void SetUp() override {
        UiFixture::SetUp();
        n2k_reset_for_test();
        fluid_reset();
        fluid_set_send(fake_tank_config);
        g_configs.clear();
        g_config_sent = true;
        key_bar_set_beep([](uint32_t) {});
        page_register(PAGE_GAUGES_1, nullptr, nullptr, nullptr, nullptr);
        key_bar_init();
        page_hook_remove(PAGE_HOOK_FRAME_START, key_bar_frame);
        pages_register_all();
        second_generation();
        ASSERT_EQ(n2k_engine_system_type(), 2);
        settings_set_unit_volume(0);  // litres: the capacity shows as it is stored
        capacity(0, 40.0f);
        page_show(PAGE_GAUGES_1);
        frame();
    }
    void TearDown() override {
        // Off the calibration pages, so that their on_exit leaves the state a run starts with.
        page_show(PAGE_GAUGES_1);
        frame();
        key_bar_set_beep(nullptr);
        fluid_set_send(nullptr);
        fluid_reset();
        n2k_reset_for_test();
        UiFixture::TearDown();
    }
    static void capacity(int32_t tank, float litres) {
        live_set_float(fluid_capacity_id(2, tank), 0, &litres);
    }
    void frame() { page_frame_step(); }
    // One key mask at a time on the fake clock, then a frame.
    void keys(uint32_t mask) {
        key_bar_step(mask, now_);
        frame();
    }
    void click(int32_t key) {
        keys(0);
        keys(1u << (key - 1));
        keys(0);
    }
    void hold(int32_t key, uint32_t ms) {
        keys(0);
        const uint32_t end = now_ + ms;
        for (; now_ < end; now_ += 10)
            keys(1u << (key - 1));
        now_ = end;
        keys(1u << (key - 1));
        keys(0);
    }
    // From the gauge page to the chosen tank's set-up page, the volume row in edit mode.
    void edit_volume() {
        page_show(PAGE_FLUID_TANKS);
        frame();
        click(3);
        ASSERT_EQ(page_current_id(), PAGE_FLUID_TANK_SETUP);
        click(2);  // the volume row
        click(4);
        ASSERT_TRUE(fluid_setup_editing());
    }
    uint32_t now_ = 100000;
};

TEST_F(FluidPagesTest, PlusAddsOneAPressAndFiveEveryHalfSecondAfterASecondHeld) {
    edit_volume();
    EXPECT_FLOAT_EQ(fluid_setup_volume(), 40.0f);
    click(1);
    EXPECT_FLOAT_EQ(fluid_setup_volume(), 41.0f);
    // Held 2.1 s: +5 at 1.0, 1.5 and 2.0 s, then +1 on the release.
    hold(1, 2100);
    EXPECT_FLOAT_EQ(fluid_setup_volume(), 57.0f);
    EXPECT_TRUE(fluid_setup_editing());
    hold(2, 1100);  // minus: -5 once, -1 on the release
    EXPECT_FLOAT_EQ(fluid_setup_volume(), 51.0f);
    click(5);  // close: nothing sent, the reported volume again
    EXPECT_FALSE(fluid_setup_editing());
    EXPECT_FLOAT_EQ(fluid_setup_volume(), 40.0f);
}

TEST_F(FluidPagesTest, AnUnknownCapacityGreysTheTankUntilTheNextVisit) {
    page_show(PAGE_FLUID_TANKS);
    frame();
    click(3);
    for (int i = 0; i < 11; ++i)
        live_age();  // the sender fell silent
    frame();
    EXPECT_FLOAT_EQ(fluid_setup_volume(), -1.0f);
    click(2);
    click(4);
    EXPECT_FALSE(fluid_setup_editing()) << "rows 1..3 cannot be chosen";
    capacity(0, 40.0f);
    frame();
    click(4);
    EXPECT_FALSE(fluid_setup_editing()) << "not before the page is drawn afresh";
    click(5);
    EXPECT_EQ(page_current_id(), PAGE_FLUID_TANKS);
    click(3);
    click(2);
    click(4);
    EXPECT_TRUE(fluid_setup_editing());
}

TEST_F(FluidPagesTest, ConfirmMarksTheLevelAndBackCancelsBeforeLeaving) {
    page_show(PAGE_FLUID_TANKS);
    frame();
    click(3);
    click(2);
    click(2);  // calibration points: 2 -> 3
    click(4);
    EXPECT_EQ(fluid_points(0), 3);
    click(2);
    click(4);  // set the levels
    ASSERT_EQ(page_current_id(), PAGE_FLUID_LEVELS);
    click(2);  // the 50 % row
    click(4);
    click(5);  // cancel: nothing marked, still here
    EXPECT_FALSE(fluid_level_done(0, 1));
    EXPECT_EQ(page_current_id(), PAGE_FLUID_LEVELS);
    click(4);
    click(1);  // confirm
    EXPECT_TRUE(fluid_level_done(0, 1));
    click(1);  // up, to the 0 % row: key 1 is no longer OK
    EXPECT_FALSE(fluid_level_done(0, 0));
    click(5);
    EXPECT_EQ(page_current_id(), PAGE_FLUID_TANK_SETUP);
}

// The page as drawn: both layers.
std::vector<uint16_t> page_pixels() {
    const size_t n = static_cast<size_t>(gfx_width()) * gfx_height() * 2;
    std::vector<uint16_t> out(gfx_layer_pixels(GFX_LAYER_BACKGROUND),
                              gfx_layer_pixels(GFX_LAYER_BACKGROUND) + n);
    out.insert(out.end(), gfx_layer_pixels(GFX_LAYER_FOREGROUND),
               gfx_layer_pixels(GFX_LAYER_FOREGROUND) + n);
    return out;
}

// A volume unit the display does not know (a foreign or damaged record) shows and converts as
// litres, as the gauge pages do, and keeps its stored byte; OK on the edit left as it was sends
// the capacity the sender reported, never 0.
TEST_F(FluidPagesTest, AnUnknownVolumeUnitReadsAsLitresAndSendsTheReportedCapacity) {
    edit_volume();
    const std::vector<uint16_t> litres = page_pixels();
    click(3);  // OK, the volume as it was
    settings_set_unit_volume(7);
    capacity(0, 40.0f);
    click(4);  // the volume row is still highlighted
    ASSERT_TRUE(fluid_setup_editing());
    EXPECT_FLOAT_EQ(fluid_setup_volume(), 40.0f);
    EXPECT_EQ(page_pixels(), litres) << "\"liters\", not \"gallons\"";
    click(3);
    ASSERT_EQ(g_configs.size(), 2u);
    for (const TankConfig& c : g_configs) {
        EXPECT_EQ(c.capacity, 400u);
        EXPECT_EQ(c.a, 15);
        EXPECT_EQ(c.b, 15);
    }
    EXPECT_EQ(settings_unit_volume(), 7);
}

// What goes out is what the operator entered, to the tenth shown, or what the sender reported,
// as it reported it: in US gallons, 300 L shows as 79.3; one more is 80.3 gallons, 304.0 L; the
// edit left as it was and every level send the 300.0 L back, not 299.9 or 79 gallons' worth.
TEST_F(FluidPagesTest, CapacitiesGoOutAsEnteredOrAsReported) {
    settings_set_unit_volume(1);
    capacity(0, 300.0f);
    edit_volume();
    click(1);  // plus
    click(3);  // OK
    click(4);  // the edit again, left as it was
    click(3);
    ASSERT_EQ(g_configs.size(), 2u);
    EXPECT_EQ(g_configs[0].capacity, 3040u);
    EXPECT_EQ(g_configs[1].capacity, 3000u);
    click(2);  // the levels
    click(2);
    click(4);
    ASSERT_EQ(page_current_id(), PAGE_FLUID_LEVELS);
    click(4);
    click(1);
    ASSERT_EQ(g_configs.size(), 3u);
    EXPECT_EQ(g_configs[2].capacity, 3000u);
    EXPECT_EQ(g_configs[2].a, 0);
}

// A level row turns green only once its command went out. With the sender silent (its record
// aged out) nothing is sent and the row says the tank is not answering; a send the stack refused
// is not green either; the next key takes the message away, and a level sent turns green.
TEST_F(FluidPagesTest, ALevelTurnsGreenOnlyWhenItWentOut) {
    page_show(PAGE_FLUID_TANKS);
    frame();
    click(3);
    click(2);
    click(2);
    click(2);
    click(4);  // set the levels
    ASSERT_EQ(page_current_id(), PAGE_FLUID_LEVELS);
    const std::vector<uint16_t> untaught = page_pixels();
    for (int i = 0; i < 11; ++i)
        live_age();  // the sender was unplugged
    click(4);
    click(1);
    EXPECT_TRUE(g_configs.empty()) << "nothing sent to a tank that does not answer";
    EXPECT_FALSE(fluid_level_done(0, 0));
    const std::vector<uint16_t> unanswered = page_pixels();
    EXPECT_NE(unanswered, untaught) << "the row says the tank is not answering";
    click(2);  // down: the message goes
    click(1);  // and back up
    EXPECT_EQ(page_pixels(), untaught);

    capacity(0, 40.0f);
    g_config_sent = false;  // the stack offline
    click(4);
    click(1);
    EXPECT_EQ(g_configs.size(), 1u);
    EXPECT_FALSE(fluid_level_done(0, 0));
    EXPECT_EQ(page_pixels(), unanswered);

    g_config_sent = true;
    click(4);
    click(1);
    EXPECT_TRUE(fluid_level_done(0, 0));
    EXPECT_NE(page_pixels(), untaught);
    EXPECT_NE(page_pixels(), unanswered);
}

// The instruction and result lines are drawn at one size, not fitted: every language's must fit
// the small panel, and the list rows at their size too (they would shrink, losing legibility).
TEST_F(FluidPagesTest, EveryCalibrationLineFitsTheSmallPanelInEveryLanguage) {
    const int32_t w = gfx_width();
    for (uint32_t language : {0u, 1u, 3u, 4u, 5u}) {
        settings_set_language(language);
        text_metrics_apply(language);
        for (int32_t id = 22; id <= 34; ++id) {
            const char* text = localized_text(TextTable::general, id);
            EXPECT_LE(gfx_text_width(GFX_FACE_SANS, text_metrics_instruction_font_size(), text, 2),
                      w - 4)
                << "language " << language << ": " << text;
        }
        for (int32_t id : {0, 35, 36}) {
            const char* text = localized_text(TextTable::general, id);
            EXPECT_LE(gfx_text_width(GFX_FACE_SANS, text_metrics_title_font_size(), text, 2), w - 4)
                << "language " << language << ": " << text;
        }
        for (int32_t id = 12; id <= 21; ++id) {
            const char* text = localized_text(TextTable::general, id);
            EXPECT_LE(gfx_text_width(GFX_FACE_SANS, text_metrics_list_font_size(), text, 1), w - 8)
                << "language " << language << ": " << text;
        }
    }
    settings_set_language(0);
    text_metrics_apply(0);
}

}  // namespace
