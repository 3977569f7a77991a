// The gauge pages on a 320 x 240 canvas: the key chains between them, the settings menu on a
// held key 5, and values far out of range that stay inside their cells.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "gfx/text.h"
#include "tests/ui/ui_fixture.h"
#include "ui/brightness_overlay.h"
#include "ui/fault_list.h"
#include "ui/fault_table.h"
#include "ui/gauge_common.h"
#include "ui/gauges_tanks.h"
#include "ui/key_bar.h"
#include "ui/menu.h"
#include "ui/pages_register.h"
#include "ui/texts.h"

namespace {

class GaugePagesTest : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT), 0);
        key_bar_set_beep([](uint32_t) {});
        menu_reset();
        if (overlay_is_open()) overlay_close();
        key_bar_init();
        // The front keys come from the test's masks on its own clock, not from the device.
        page_hook_remove(PAGE_HOOK_FRAME_START, key_bar_frame);
        pages_register_all();
    }
    void TearDown() override {
        if (overlay_is_open()) overlay_close();
        key_bar_set_beep(nullptr);
        key_bar_disable();
        UiFixture::TearDown();
    }
    // Frames of 20 ms with the key mask held from now for ms, then released.
    void hold(uint32_t mask, uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 20)
            frame(mask);
        frame(0);
    }
    void frame(uint32_t mask) {
        key_bar_step(mask, now_ms_);
        page_frame_step();
        gfx_compose(nullptr);
        now_ms_ += 20;
    }
    void tap(int32_t key) { hold(1u << (key - 1), 100); }
    uint32_t now_ms_ = 1000;
};

TEST_F(GaugePagesTest, KeysWalkTheHomeAndBoatChains) {
    struct Case {
        int32_t from;
        int32_t key;
        int32_t to;
    };
    const Case cases[] = {
        {PAGE_GAUGES_1, 3, PAGE_GAUGES_2},
        {PAGE_GAUGES_2, 3, PAGE_GAUGES_3},
        {PAGE_GAUGES_3, 3, PAGE_GAUGES_1},
        {PAGE_GAUGES_1, 4, PAGE_GAUGES_4},
        {PAGE_GAUGES_4, 3, PAGE_GAUGES_1},
        {PAGE_GAUGES_1, 2, PAGE_GAUGES_5},
        {PAGE_GAUGES_5, 2, PAGE_GAUGES_7},
        {PAGE_GAUGES_6, 2, PAGE_GAUGES_5},
        {PAGE_GAUGES_8, 2, PAGE_GAUGES_5},
        {PAGE_GAUGES_8, 3, PAGE_GAUGES_1},
        {PAGE_GAUGES_5, 4, PAGE_GAUGES_4},
        // No engine system known yet: the economy page's boat key does nothing.
        {PAGE_GAUGES_7, 2, PAGE_GAUGES_7},
        // Mode selection; the bell key leads to the fault list. Neither is a gauge page, so
        // the start page stays the one left.
        {PAGE_GAUGES_2, 1, PAGE_MODE_SELECT},
        {PAGE_GAUGES_4, 4, PAGE_FAULT_LIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " key " << c.key);
        page_show(c.from);
        frame(0);
        frame(0);
        tap(c.key);
        frame(0);
        EXPECT_EQ(page_current_id(), c.to);
        const bool gauge = c.to >= PAGE_GAUGES_1 && c.to <= PAGE_GAUGES_8;
        EXPECT_EQ(settings_start_page(), gauge ? c.to : c.from);
    }
}

std::vector<int32_t> g_entered;
void record_entry() {
    g_entered.push_back(page_current_id());
}

TEST_F(GaugePagesTest, HoldingKey5OpensTheMenuAndItsReleaseDoesNothingAfterwards) {
    page_show(PAGE_GAUGES_3);
    frame(0);  // drawn: the bar is enabled
    frame(0);  // every key up: the page entry's swallow ends
    g_entered.clear();
    page_hook_add(PAGE_HOOK_ENTERED, record_entry);
    hold(1u << 4, 1200);
    // The menu page was entered, and the release of the held key did not act on it (its key 5
    // would have left the menu again).
    EXPECT_EQ(g_entered, (std::vector<int32_t>{PAGE_SETTINGS_MENU}));
    frame(0);
    EXPECT_EQ(page_current_id(), PAGE_SETTINGS_MENU);
    tap(5);  // back from the root menu to the gauge page
    EXPECT_EQ(page_current_id(), PAGE_GAUGES_3);
    EXPECT_FALSE(overlay_is_open());
    frame(0);
    tap(5);  // a short press there opens the overlay
    EXPECT_TRUE(overlay_is_open());
}

TEST_F(GaugePagesTest, TheOverlayTakesTheKeysAndStepsTheBacklight) {
    page_show(PAGE_GAUGES_1);
    frame(0);
    frame(0);
    tap(5);
    frame(0);
    ASSERT_TRUE(overlay_is_open());
    tap(3);  // brighter from the default full level stays full
    EXPECT_EQ(settings_backlight_level(), 9u);
    EXPECT_EQ(settings_key_backlight_level(), 0u);
    for (uint32_t level = 8; level + 1 > 0; --level) {
        tap(2);
        EXPECT_EQ(settings_backlight_level(), level);
        EXPECT_EQ(settings_key_backlight_level(), 9u - level);
    }
    tap(2);  // dimmer at the darkest level stays dark
    EXPECT_EQ(settings_backlight_level(), 0u);
    EXPECT_EQ(settings_key_backlight_level(), 9u);
    tap(3);
    EXPECT_EQ(settings_backlight_level(), 1u);
    tap(1);  // key 1 has no action while the overlay is open
    EXPECT_EQ(page_current_id(), PAGE_GAUGES_1);
    tap(4);
    frame(0);
    EXPECT_FALSE(overlay_is_open());
    tap(3);
    EXPECT_EQ(page_current_id(), PAGE_GAUGES_2);
}

// What a cell shows, from the ink of its drawn object on the foreground layer: "---" is three
// short, flat runs side by side; any number stands taller than a fifth of its width.
struct Ink {
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    int32_t column_runs = 0;
    bool any() const { return x1 >= 0; }
    bool dashes() const { return any() && column_runs == 3 && (y1 - y0 + 1) * 5 < x1 - x0 + 1; }
};

bool dark(uint16_t p) {
    return p != GFX_TRANSPARENT && (p >> 11) < 16 && ((p >> 5) & 0x3F) < 32 && (p & 0x1F) < 16;
}

Ink ink_in(const gfx_rect& r) {
    Ink ink;
    const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
    bool last_column_inked = false;
    for (int32_t x = std::max(r.x0, 0); x <= std::min(r.x1, gfx_width() - 1); ++x) {
        bool inked = false;
        for (int32_t y = std::max(r.y0, 0); y <= std::min(r.y1, gfx_height() - 1); ++y) {
            if (!dark(fg[y * gfx_width() + x])) continue;
            inked = true;
            ink.x0 = std::min(ink.x0, x);
            ink.x1 = std::max(ink.x1, x);
            ink.y0 = std::min(ink.y0, y);
            ink.y1 = std::max(ink.y1, y);
        }
        if (inked && !last_column_inked) ++ink.column_runs;
        last_column_inked = inked;
    }
    return ink;
}

Ink object_ink(int32_t object) {
    gfx_rect shown{}, pending{};
    if (!gfx_object_rects(object, &shown, &pending) || shown.x0 >= gfx_width()) return {};
    return ink_in(shown);
}

// Foreground pixels of any colour in a tank column: frame, fill, caption and percentage.
int32_t column_pixels(int32_t column) {
    const gfx_rect r = gauge_cell(kCellG4Column[column]);
    const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
    int32_t n = 0;
    for (int32_t y = r.y0; y <= r.y1; ++y) {
        for (int32_t x = r.x0; x <= r.x1; ++x)
            n += fg[y * gfx_width() + x] != GFX_TRANSPARENT;
    }
    return n;
}

// The quantities the senders and the engine report; the derived values (total fuel rate, tank
// volumes, fuel remaining, range, smoothed engine speed) follow from them every frame.
struct Reading {
    int32_t live_id;
    float value;
};
const Reading kReported[] = {
    {LIVE_ENGINE_SPEED, 3200.0f},
    {LIVE_COOLANT_TEMPERATURE, 72.0f},
    {LIVE_COOLANT_PRESSURE, 150.0f},
    {LIVE_TRIM_POSITION, 42.0f},
    {LIVE_ENGINE_HOURS, 523.4f * 3600},
    {LIVE_FUEL_RATE, 12.5f},
    {LIVE_FUEL_LEVEL_1, 60.0f},
    {LIVE_FUEL_LEVEL_2, 80.0f},
    {LIVE_FUEL_LEVEL_3, 70.0f},
    {LIVE_FUEL_LEVEL_4, 50.0f},
    {LIVE_FUEL_CAPACITY_1, 100.0f},
    {LIVE_FUEL_CAPACITY_2, 100.0f},
    {LIVE_FUEL_CAPACITY_3, 100.0f},
    {LIVE_FUEL_CAPACITY_4, 100.0f},
    {LIVE_OIL_LEVEL_1, 70.0f},
    {LIVE_OIL_LEVEL_2, 70.0f},
    {LIVE_OIL_LEVEL_3, 70.0f},
    {LIVE_OIL_LEVEL_4, 70.0f},
    {LIVE_SOG, 21.5f},
    {LIVE_BATTERY_VOLTAGE, 13.2f},
    {LIVE_ENGINE_LOAD, 55.0f},
    {LIVE_DISTANCE_LOG, 12.3f},
    {LIVE_FUEL_USED, 3.0f},
};

// Every cell that shows a live value, and what it shows once the data behind it has gone
// stale: "---", or, for a tank column, nothing at all. The stale records keep their last
// reading, as they do when a sender falls silent.
TEST_F(GaugePagesTest, EveryCellShowsItsNotValidDrawingOnceItsDataIsStale) {
    struct Case {
        const char* cell;
        int32_t page;
        int32_t object;  // for a tank column: its index
        std::vector<int32_t> stale;
        bool tank_column = false;         // shows nothing rather than "---"
        float coolant_pressure = 150.0f;  // below 0: not available
    };
    const std::vector<int32_t> levels = {LIVE_FUEL_LEVEL_1, LIVE_FUEL_LEVEL_2, LIVE_FUEL_LEVEL_3,
                                         LIVE_FUEL_LEVEL_4};
    // The economy on page 27 is left out: what it shows while stale is not settled here.
    const Case cases[] = {
        {"21 speed", PAGE_GAUGES_1, GAUGE_OBJECT_SPEED, {LIVE_SOG}},
        {"21 engine speed", PAGE_GAUGES_1, GAUGE_OBJECT_ENGINE_SPEED, {LIVE_ENGINE_SPEED}},
        {"21 trim", PAGE_GAUGES_1, GAUGE_OBJECT_VALUE_1, {LIVE_TRIM_POSITION}},
        {"21 fuel", PAGE_GAUGES_1, GAUGE_OBJECT_VALUE_2, levels},
        {"22 fuel", PAGE_GAUGES_2, GAUGE_OBJECT_VALUE_1, levels},
        {"22 trim", PAGE_GAUGES_2, GAUGE_OBJECT_VALUE_2, {LIVE_TRIM_POSITION}},
        {"22 fuel rate", PAGE_GAUGES_2, GAUGE_OBJECT_VALUE_3, {LIVE_FUEL_RATE}},
        {"23 trim", PAGE_GAUGES_3, GAUGE_OBJECT_VALUE_1, {LIVE_TRIM_POSITION}},
        {"23 pressure", PAGE_GAUGES_3, GAUGE_OBJECT_VALUE_2, {LIVE_COOLANT_PRESSURE}},
        {"23 temperature instead",
         PAGE_GAUGES_3,
         GAUGE_OBJECT_VALUE_2,
         {LIVE_COOLANT_TEMPERATURE},
         false,
         -1.0f},
        {"24 temperature", PAGE_GAUGES_4, GAUGE_OBJECT_VALUE_1, {LIVE_COOLANT_TEMPERATURE}},
        {"24 fuel rate", PAGE_GAUGES_4, GAUGE_OBJECT_VALUE_2, {LIVE_FUEL_RATE}},
        {"24 engine hours", PAGE_GAUGES_4, GAUGE_OBJECT_VALUE_3, {LIVE_ENGINE_HOURS}},
        {"24 load", PAGE_GAUGES_4, GAUGE_OBJECT_VALUE_5, {LIVE_ENGINE_LOAD}},
        {"24 voltage", PAGE_GAUGES_4, GAUGE_OBJECT_VALUE_6, {LIVE_BATTERY_VOLTAGE}},
        {"25 fuel tank 1", PAGE_GAUGES_5, 0, {LIVE_FUEL_LEVEL_1}, true},
        {"25 fuel tank 2", PAGE_GAUGES_5, 1, {LIVE_FUEL_LEVEL_2}, true},
        {"26 aux oil 1", PAGE_GAUGES_6, 0, {LIVE_OIL_LEVEL_1}, true},
        {"26 aux oil 4", PAGE_GAUGES_6, 3, {LIVE_OIL_LEVEL_4}, true},
        {"27 trim", PAGE_GAUGES_7, GAUGE_OBJECT_VALUE_2, {LIVE_TRIM_POSITION}},
        {"27 load", PAGE_GAUGES_7, GAUGE_OBJECT_VALUE_3, {LIVE_ENGINE_LOAD}},
        {"27 speed", PAGE_GAUGES_7, GAUGE_OBJECT_VALUE_4, {LIVE_SOG}},
        {"27 range, no tank data", PAGE_GAUGES_7, GAUGE_OBJECT_VALUE_5, levels},
        {"27 range, no speed", PAGE_GAUGES_7, GAUGE_OBJECT_VALUE_5, {LIVE_SOG}},
        {"27 fuel rate", PAGE_GAUGES_7, GAUGE_OBJECT_VALUE_6, {LIVE_FUEL_RATE}},
        {"27 remaining", PAGE_GAUGES_7, GAUGE_OBJECT_VALUE_7, levels},
        {"28 trip 1 distance", PAGE_GAUGES_8, GAUGE_OBJECT_VALUE_1, {LIVE_DISTANCE_LOG}},
        {"28 trip 2 distance", PAGE_GAUGES_8, GAUGE_OBJECT_VALUE_4, {LIVE_DISTANCE_LOG}},
    };
    const auto report = [](const std::vector<int32_t>& except, float pressure) {
        for (const Reading& r : kReported) {
            if (std::find(except.begin(), except.end(), r.live_id) != except.end()) continue;
            const float v = r.live_id == LIVE_COOLANT_PRESSURE ? pressure : r.value;
            for (int32_t instance = 0; instance < LIVE_INSTANCE_COUNT; ++instance)
                live_set(r.live_id, instance, &v, LIVE_TYPE_FLOAT, LIVE_STATUS_STANDARD);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        report({}, c.coolant_pressure);
        page_show(c.page);
        frame(0);
        frame(0);
        if (c.tank_column) {
            ASSERT_GT(column_pixels(c.object), 100) << "a tank with a level shows";
        } else {
            const Ink fresh = object_ink(c.object);
            ASSERT_TRUE(fresh.any() && !fresh.dashes()) << "a number while the data is fresh";
        }
        // Everything ages out; all but the cell's data are reported again.
        for (int i = 0; i < LIVE_TIMEOUT_MS / LIVE_AGE_STEP_MS; ++i)
            live_age();
        report(c.stale, c.coolant_pressure);
        frame(0);
        frame(0);
        if (c.tank_column) {
            EXPECT_EQ(column_pixels(c.object), 0);
        } else {
            const Ink stale = object_ink(c.object);
            EXPECT_TRUE(stale.dashes())
                << "ink " << stale.x0 << "," << stale.y0 << " " << stale.x1 << "," << stale.y1
                << " in " << stale.column_runs << " runs";
        }
    }
}

// True when a rule of the grid (blue on the background) lies under the rectangle.
bool crosses_a_rule(const gfx_rect& r) {
    const uint16_t* bg = gfx_layer_pixels(GFX_LAYER_BACKGROUND);
    for (int32_t y = std::max(r.y0, 0); y <= r.y1; ++y) {
        for (int32_t x = std::max(r.x0, 0); x <= r.x1; ++x) {
            const uint16_t p = bg[y * gfx_width() + x];
            const int red = (p >> 11) << 3, blue = (p & 0x1F) << 3;
            if (blue > red + 60) return true;
        }
    }
    return false;
}

TEST_F(GaugePagesTest, ValuesFarOutOfRangeStayInsideTheirCells) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float bad_values[] = {nan, inf, -inf, 1e30f, -1e30f, -1.0f, 123456789.0f, 0.0f};
    const int32_t pages[] = {PAGE_GAUGES_1, PAGE_GAUGES_2, PAGE_GAUGES_3, PAGE_GAUGES_4,
                             PAGE_GAUGES_5, PAGE_GAUGES_6, PAGE_GAUGES_7, PAGE_GAUGES_8};
    settings_set_language(9);  // beyond the nine text slots
    int drawn = 0;
    for (float v : bad_values) {
        for (int32_t id = 0; id < LIVE_PARAMETER_COUNT; ++id) {
            for (int32_t instance = 0; instance < LIVE_INSTANCE_COUNT; ++instance)
                live_set(id, instance, &v, LIVE_TYPE_FLOAT, LIVE_STATUS_STANDARD);
        }
        settings_set_trip1_time(v);
        for (int32_t page : pages) {
            SCOPED_TRACE(testing::Message() << "page " << page << " value " << v);
            page_show(page);
            frame(0);
            frame(0);
            for (int32_t object = GAUGE_OBJECT_SPEED; object < GAUGE_OBJECT_MARKER; ++object) {
                gfx_rect shown{}, pending{};
                if (!gfx_object_rects(object, &shown, &pending) || shown.x0 >= 320) continue;
                ++drawn;
                EXPECT_LT(shown.y1, 240 - KEY_BAR_HEIGHT) << "object " << object;
                EXPECT_FALSE(crosses_a_rule(shown))
                    << "object " << object << " at " << shown.x0 << "," << shown.y0 << " "
                    << shown.x1 << "," << shown.y1;
            }
        }
    }
    EXPECT_GT(drawn, 200);
}

// The widest readings a boat gives in service: a value a little wider than its cell planned
// for is set smaller and still shows its digits, on both panels, clear of the grid's rules.
TEST_F(GaugePagesTest, WideRealReadingsShowTheirDigitsOnBothPanels) {
    struct Reading {
        int32_t live_id;
        float value;
    };
    const Reading readings[] = {
        {LIVE_ENGINE_SPEED, 8888.0f},
        {LIVE_ENGINE_SPEED_SMOOTHED, 8888.0f},
        {LIVE_ENGINE_HOURS, 1234.5f * 3600},
        {LIVE_SOG, 88.8f},
        {LIVE_RANGE, 888.8f},
        {LIVE_FUEL_REMAINING, 88.8f},
        {LIVE_FUEL_LEVEL_1, 100.0f},
        {LIVE_FUEL_CAPACITY_1, 300.0f},
    };
    struct Case {
        int32_t page;
        int32_t object;  // the value that must show digits
        int32_t size;    // its size in the layout
    };
    const Case cases[] = {
        {PAGE_GAUGES_1, GAUGE_OBJECT_ENGINE_SPEED, 100}, {PAGE_GAUGES_1, GAUGE_OBJECT_VALUE_2, 86},
        {PAGE_GAUGES_4, GAUGE_OBJECT_VALUE_3, 60},       {PAGE_GAUGES_7, GAUGE_OBJECT_VALUE_5, 50},
        {PAGE_GAUGES_7, GAUGE_OBJECT_VALUE_7, 50},
    };
    const int32_t panels[][2] = {{320, 240}, {800, 480}};
    for (const auto& panel : panels) {
        gfx_canvas_init(panel[0], panel[1]);
        key_bar_init();
        page_hook_remove(PAGE_HOOK_FRAME_START, key_bar_frame);
        for (int32_t instance = 0; instance < LIVE_INSTANCE_COUNT; ++instance) {
            for (const Reading& r : readings)
                live_set(r.live_id, instance, &r.value, LIVE_TYPE_FLOAT, LIVE_STATUS_STANDARD);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << panel[0] << " x " << panel[1] << " page " << c.page
                                            << " object " << c.object);
            page_show(c.page);
            frame(0);
            frame(0);
            gfx_rect shown{}, pending{};
            ASSERT_TRUE(gfx_object_rects(c.object, &shown, &pending));
            EXPECT_FALSE(crosses_a_rule(shown))
                << shown.x0 << "," << shown.y0 << " " << shown.x1 << "," << shown.y1;
            EXPECT_LT(shown.y1, panel[1] - key_bar_rows());
            // Wider than "---" in the value's full size: the digits are there.
            const int32_t dashes =
                gfx_text_width(GFX_FACE_NARROW, gauge_panel_size(c.size), "---", 1);
            EXPECT_GT(shown.x1 - shown.x0 + 1, dashes);
        }
    }
}

// Pixels of exactly one colour on the foreground layer in columns x0..x1 of the gear's rows.
int count_colour(uint16_t colour, int32_t x0, int32_t x1) {
    const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
    int n = 0;
    for (int32_t y = 185; y < 240 - KEY_BAR_HEIGHT; ++y) {
        for (int32_t x = x0; x <= x1; ++x)
            n += fg[y * gfx_width() + x] == colour ? 1 : 0;
    }
    return n;
}

// The gear as the receive handler stores it (a float), on every home page of a second-generation
// system: the current gear's letter green, the others blue, all blue without data; each letter
// stays whole frame after frame.
TEST_F(GaugePagesTest, TheGearIndicatorShowsEachGearAndNoneWithoutData) {
    second_generation();
    ASSERT_EQ(n2k_engine_system_type(), 2);
    constexpr uint16_t kGreen = 0x07E0, kBlue = 0x001F;
    // Columns of the three letters in the 320-pixel layout: F at 10, N at 25, R at 42.
    constexpr int32_t kLetter[3][2] = {{10, 22}, {25, 38}, {42, 56}};
    const struct {
        float gear;  // below 0: no data
        int green;   // the letter shown green, -1 none
    } cases[] = {{0.0f, 0}, {1.0f, 1}, {2.0f, 2}, {0.0f, 0}, {-1.0f, -1}, {1.0f, 1}, {3.0f, -1}};
    for (int32_t page : {PAGE_GAUGES_1, PAGE_GAUGES_2, PAGE_GAUGES_3}) {
        page_show(page);
        // One gear after another on the page as it stands, each kept for a few frames.
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "page " << page << " gear " << c.gear);
            if (c.gear >= 0.0f) {
                live_set_float(LIVE_GEAR, 0, &c.gear);
            } else {
                for (int i = 0; i < 11; ++i)
                    live_age();  // the gear data is lost
            }
            for (int i = 0; i < 3; ++i)
                frame(0);
            for (int letter = 0; letter < 3; ++letter) {
                SCOPED_TRACE(testing::Message() << "letter " << letter);
                const int green = count_colour(kGreen, kLetter[letter][0], kLetter[letter][1]);
                const int blue = count_colour(kBlue, kLetter[letter][0], kLetter[letter][1]);
                if (letter == c.green) {
                    EXPECT_GT(green, 10);
                    EXPECT_EQ(blue, 0);
                } else {
                    EXPECT_EQ(green, 0);
                    EXPECT_GT(blue, 10);
                }
            }
        }
    }
}

bool is_rule(uint16_t p) {
    const int red = (p >> 11) << 3, blue = (p & 0x1F) << 3;
    return blue > red + 60;
}
bool is_ink(uint16_t p) {
    return (p >> 11) < 10 && ((p >> 5) & 0x3F) < 20 && (p & 0x1F) < 10;
}

// Where the widest values, the captions and the gear stand on the home, engine and economy pages
// in every language: no ink on or against a grid rule, and no value against a caption.
TEST_F(GaugePagesTest, ValuesCaptionsAndTheGearKeepOffTheRulesAndEachOther) {
    second_generation();
    const struct {
        int32_t id;
        float value;
    } readings[] = {{LIVE_ENGINE_SPEED, 8888.0f},
                    {LIVE_ENGINE_SPEED_SMOOTHED, 8888.0f},
                    {LIVE_SOG, 88.8f},
                    {LIVE_TRIM_POSITION, 100.0f},
                    {LIVE_FUEL_LEVEL_1, 100.0f},
                    {LIVE_FUEL_CAPACITY_1, 300.0f},
                    {LIVE_COOLANT_TEMPERATURE, 88.0f},
                    {LIVE_COOLANT_PRESSURE, 188.0f},
                    {LIVE_ENGINE_LOAD, 100.0f},
                    {LIVE_ENGINE_HOURS, 888.8f * 3600},
                    {LIVE_BATTERY_VOLTAGE, 14.8f},
                    {LIVE_GEAR, 1.0f},
                    {LIVE_FUEL_ECONOMY, 88.8f},
                    {LIVE_RANGE, 888.8f},
                    {LIVE_FUEL_REMAINING, 88.8f}};
    for (const auto& r : readings)
        live_set_float(r.id, 0, &r.value);
    // Four engines at 150 L/h: 158.5 US gallons an hour in all.
    const float rate = 150.0f;
    for (int32_t e = 0; e < LIVE_INSTANCE_COUNT; ++e)
        live_set_float(LIVE_FUEL_RATE, e, &rate);
    for (uint32_t language : {0u, 1u, 3u, 4u, 5u}) {
        apply_language(language);
        for (int32_t page :
             {PAGE_GAUGES_1, PAGE_GAUGES_2, PAGE_GAUGES_3, PAGE_GAUGES_4, PAGE_GAUGES_7}) {
            SCOPED_TRACE(testing::Message() << "page " << page << " language " << language);
            page_show(page);
            frame(0);
            frame(0);
            const uint16_t* bg = gfx_layer_pixels(GFX_LAYER_BACKGROUND);
            const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
            constexpr int32_t kClearColumns = 1;
            int on_rules = 0, on_captions = 0;
            for (int32_t y = 1; y < 240 - KEY_BAR_HEIGHT - 1; ++y) {
                for (int32_t x = 1; x < 319; ++x) {
                    const int32_t at = y * 320 + x;
                    const bool value = fg[at] != GFX_TRANSPARENT;
                    if (!value && !is_ink(bg[at])) continue;
                    for (int32_t n : {at - 1, at + 1, at - 320, at + 320})
                        on_rules += is_rule(bg[n]) ? 1 : 0;
                    // A value's ink keeps clear of the captions around it: a blank row above and
                    // below, and a few blank columns beside it.
                    if (!value) continue;
                    for (int32_t dy = -1; dy <= 1; ++dy) {
                        for (int32_t dx = -kClearColumns; dx <= kClearColumns; ++dx) {
                            const int32_t cx = std::clamp(x + dx, 0, 319);
                            on_captions += is_ink(bg[(y + dy) * 320 + cx]) ? 1 : 0;
                        }
                    }
                }
            }
            EXPECT_EQ(on_rules, 0);
            EXPECT_EQ(on_captions, 0);
        }
    }
    apply_language(LANGUAGE_ENGLISH);
}

// The economy page's six lower cells, the widest readings of a four-engine boat in every
// language: each value ends the same number of blank columns before its caption, in the left
// column as in the right.
TEST_F(GaugePagesTest, EconomyValuesKeepClearOfTheirCaptionsInBothColumns) {
    const struct {
        int32_t id;
        float value;
    } readings[] = {{LIVE_TRIM_POSITION, 100.0f},
                    {LIVE_ENGINE_LOAD, 100.0f},
                    {LIVE_SOG, 88.8f},
                    {LIVE_RANGE, 888.8f},
                    {LIVE_FUEL_REMAINING, 88.8f}};
    const float rate = 150.0f;  // L/h each: 158.5 US gallons an hour in all
    const GaugeCell cells[] = {kCellG5Left[0],  kCellG5Right[0], kCellG5Left[1],
                               kCellG5Right[1], kCellG5Left[2],  kCellG5Right[2]};
    const int32_t objects[] = {GAUGE_OBJECT_VALUE_2, GAUGE_OBJECT_VALUE_3, GAUGE_OBJECT_VALUE_4,
                               GAUGE_OBJECT_VALUE_5, GAUGE_OBJECT_VALUE_6, GAUGE_OBJECT_VALUE_7};
    for (uint32_t language : {0u, 1u, 3u, 4u, 5u}) {
        apply_language(language);
        for (const auto& r : readings)
            live_set_float(r.id, 0, &r.value);
        for (int32_t e = 0; e < LIVE_INSTANCE_COUNT; ++e)
            live_set_float(LIVE_FUEL_RATE, e, &rate);
        page_show(PAGE_GAUGES_7);
        frame(0);
        frame(0);
        const uint16_t* bg = gfx_layer_pixels(GFX_LAYER_BACKGROUND);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(testing::Message() << "language " << language << " cell " << i);
            gfx_rect value{}, pending{};
            ASSERT_TRUE(gfx_object_rects(objects[i], &value, &pending));
            // The caption's leftmost ink in the rows the value covers.
            int32_t caption_x0 = cells[i].x1 + 1;
            for (int32_t y = std::max<int32_t>(value.y0, cells[i].y0);
                 y <= std::min<int32_t>(value.y1, cells[i].y1); ++y) {
                for (int32_t x = value.x0; x <= cells[i].x1; ++x) {
                    if (is_ink(bg[y * 320 + x])) caption_x0 = std::min(caption_x0, x);
                }
            }
            EXPECT_GE(caption_x0 - value.x1 - 1, 4)
                << "value ends at " << value.x1 << ", caption begins at " << caption_x0;
        }
    }
    apply_language(LANGUAGE_ENGLISH);
}

// The foreground pixels of a cell, to compare what two frames show there.
std::vector<uint16_t> cell_pixels(const GaugeCell& cell) {
    const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
    std::vector<uint16_t> out;
    for (int32_t y = cell.y0; y <= cell.y1; ++y)
        out.insert(out.end(), fg + y * 320 + cell.x0, fg + y * 320 + cell.x1 + 1);
    return out;
}

TEST_F(GaugePagesTest, AStaleEconomyReadsDashes) {
    page_show(PAGE_GAUGES_7);
    const float none = 0.0f;  // no economy to show: "---"
    live_set_float(LIVE_FUEL_ECONOMY, 0, &none);
    frame(0);
    frame(0);
    const std::vector<uint16_t> dashes = cell_pixels(kCellG5Top);
    const float economy = 12.3f;
    live_set_float(LIVE_FUEL_ECONOMY, 0, &economy);
    frame(0);
    ASSERT_NE(cell_pixels(kCellG5Top), dashes);
    for (int i = 0; i < 11; ++i)
        live_age();  // the speed or the fuel rate stopped: the economy ages out
    frame(0);
    EXPECT_EQ(cell_pixels(kCellG5Top), dashes);
}

// Trip 1's fuel on a four-engine boat: every engine's fuel since the reset counts, as 20 L on
// each of two engines reads the same 40 L as 10 L on each of four.
TEST_F(GaugePagesTest, TripFuelCountsEveryEngine) {
    settings_set_unit_volume(0);
    const auto used = [](std::initializer_list<float> litres) {
        int32_t e = 0;
        for (float l : litres)
            live_set_float(LIVE_FUEL_USED, e++, &l);
    };
    page_show(PAGE_GAUGES_8);
    used({20.0f, 20.0f, 0.0f, 0.0f});
    frame(0);
    frame(0);
    const std::vector<uint16_t> forty = cell_pixels(kCellG3Left[2]);
    used({10.0f, 10.0f, 10.0f, 10.0f});
    frame(0);
    EXPECT_EQ(cell_pixels(kCellG3Left[2]), forty);
    // A reset takes every engine's total as its base: 40 L on engine 3 since then.
    ASSERT_TRUE(settings_reset_trip(1));
    used({10.0f, 10.0f, 10.0f, 50.0f});
    frame(0);
    EXPECT_EQ(cell_pixels(kCellG3Left[2]), forty);
}

// Every page whose key 5 opens the brightness overlay: while it is open its keys act there
// (dim, brighten, close), whatever the page underneath does each frame.
TEST_F(GaugePagesTest, TheOverlaysKeysHoldOnEveryPageThatOffersIt) {
    std::vector<int32_t> offering;
    for (int32_t id = 1; id < 30; ++id) {
        page_show(id);
        if (page_current_id() != id) continue;  // not a page
        frame(0);
        frame(0);
        tap(5);
        frame(0);
        if (!overlay_is_open()) continue;
        SCOPED_TRACE(testing::Message() << "page " << id);
        offering.push_back(id);
        settings_set_backlight_level(5);
        settings_set_key_backlight_level(4);
        for (int i = 0; i < 3; ++i)
            frame(0);
        tap(2);
        EXPECT_EQ(settings_backlight_level(), 4u);
        tap(3);
        tap(3);
        EXPECT_EQ(settings_backlight_level(), 6u);
        tap(4);
        frame(0);
        EXPECT_FALSE(overlay_is_open());
        EXPECT_EQ(page_current_id(), id);
        if (overlay_is_open()) overlay_close();
    }
    EXPECT_EQ(offering, (std::vector<int32_t>{PAGE_FLUID_TANKS, PAGE_GAUGES_1, PAGE_GAUGES_2,
                                              PAGE_GAUGES_3, PAGE_GAUGES_4, PAGE_GAUGES_5,
                                              PAGE_GAUGES_6, PAGE_GAUGES_7, PAGE_GAUGES_8}));
}

// Every tank caption of pages 25 and 26 in every language: on one line or two, never below
// 10 pixels, and every line inside its column.
TEST_F(GaugePagesTest, TankCaptionsBreakOnTwoLinesBeforeTheyGoBelowTenPixels) {
    for (uint32_t language : {0u, 1u, 3u, 4u, 5u}) {
        apply_language(language);
        struct Caption {
            std::string text;
            int32_t column, size;
            bool aux_page;
        };
        std::vector<Caption> captions;
        for (int32_t column = 0; column < 4; ++column) {
            captions.push_back({localized_text(TextTable::menu, 59 + column), column, 12, false});
            captions.push_back({"Aux Oil Level " + std::to_string(column + 1), column, 11, true});
        }
        captions.push_back({"Fuel Level 3", 2, 12, false});
        captions.push_back({"Fuel Level 4", 3, 12, false});
        for (const Caption& c : captions) {
            SCOPED_TRACE(testing::Message() << "language " << language << " \"" << c.text << "\"");
            const int32_t room = gauges_tank_caption_room(c.column, c.aux_page);
            const TankCaptionLayout l =
                gauges_tank_caption_layout(c.text.c_str(), c.size, room, false);
            EXPECT_GE(l.size, 10);
            EXPECT_LE(gauge_text_width(l.size, l.first), room);
            EXPECT_LE(gauge_text_width(l.size, l.second), room);
        }
    }
    apply_language(LANGUAGE_ENGLISH);
}

// The touch panel's columns are wider for their height than the layout's, and its tank captions
// are measured against them: those that the keypad panel breaks on two lines stand on one there
// unless they are too long even for its columns, and every line stays inside its column, clear
// of the rules, in every language.
TEST_F(GaugePagesTest, OnTheTouchPanelTankCaptionsAreMeasuredAgainstItsColumns) {
    gfx_canvas_init(800, 480);
    key_bar_init();
    page_hook_remove(PAGE_HOOK_FRAME_START, key_bar_frame);
    const auto panel_width = [](int32_t layout_size, const char* text) {
        return gfx_text_width(GFX_FACE_NARROW, gauge_panel_size(layout_size), text, 1);
    };
    for (uint32_t language : {0u, 1u, 3u, 4u, 5u}) {
        apply_language(language);
        for (int32_t column = 0; column < 4; ++column) {
            const struct {
                std::string text;
                int32_t size;
                bool aux_page;
            } captions[] = {
                {localized_text(TextTable::menu, 59 + column), 12, false},
                {"Fuel Level " + std::to_string(column + 1), 12, false},
                {"Aux Oil Level " + std::to_string(column + 1), 11, true},
            };
            const gfx_rect cell = gauge_cell(kCellG4Column[column]);
            const int32_t inner = cell.x1 - cell.x0 + 1 - 2 * gauge_panel_size(3);
            for (const auto& c : captions) {
                SCOPED_TRACE(testing::Message()
                             << "language " << language << " \"" << c.text << "\"");
                const TankCaptionLayout l = gauges_tank_caption_layout(
                    c.text.c_str(), c.size, gauges_tank_caption_room(column, c.aux_page), false);
                EXPECT_GE(l.size, 10);
                EXPECT_LE(panel_width(l.size, l.first), inner);
                EXPECT_LE(panel_width(l.size, l.second), inner);
            }
        }
    }
    const struct {
        uint32_t language;
        const char* text;
        int32_t column;
        bool aux_page;
        int32_t lines;
    } cases[] = {
        {LANGUAGE_ENGLISH, "Aux Oil Level 4", 3, true, 1},
        {LANGUAGE_GERMAN, "Kraftstoffstand 1", 0, false, 1},
        {LANGUAGE_FRENCH, "Niveau carburant 2", 1, false, 1},
        {LANGUAGE_ITALIAN, "Olio ausiliario", 3, false, 1},
        {LANGUAGE_SPANISH, "Aceite auxiliar", 3, false, 1},
        // Too long for one line there too.
        {LANGUAGE_SPANISH, "Nivel de combustible 1", 0, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        apply_language(c.language);
        const TankCaptionLayout l = gauges_tank_caption_layout(
            c.text, c.aux_page ? 11 : 12, gauges_tank_caption_room(c.column, c.aux_page), false);
        EXPECT_EQ(l.lines, c.lines) << l.first << " / " << l.second;
    }
    apply_language(LANGUAGE_ENGLISH);
}

// Pixels of exactly one colour in key n's slot of the key bar (foreground rows H .. H + 23).
int key_pixels(int32_t key, uint16_t colour) {
    const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
    int n = 0;
    for (int32_t y = 240; y < 240 + KEY_BAR_HEIGHT; ++y) {
        for (int32_t x = (key - 1) * 64; x < key * 64; ++x)
            n += fg[y * 320 + x] == colour ? 1 : 0;
    }
    return n;
}

// An acknowledged fault that stays active keeps the fault-list bell on key 4 of every gauge
// page, in the colour of the faults (red over amber), until the last one goes; key 4 still leads
// where it did, and from the engine page to the fault list.
TEST_F(GaugePagesTest, ActiveFaultsKeepTheBellOnKey4) {
    constexpr uint16_t kRed = 0xF800, kAmber = 0xFBE4;
    fault_list_init();
    const struct {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> faults;  // group, code; acknowledged
        uint16_t colour;                                    // 0: no bell
    } cases[] = {
        {"none", {}, 0},
        {"an amber one", {{FAULT_GROUP_CH, 1}}, kAmber},
        {"one that never pops up", {{FAULT_GROUP_CH, 13}}, kAmber},
        {"amber and red", {{FAULT_GROUP_CH, 1}, {FAULT_GROUP_CH, 3}}, kRed},
    };
    for (const auto& c : cases) {
        fault_list_init();
        for (const auto& [group, code] : c.faults)
            fault_list_report(group, code, 0x20, true, now_ms_);
        fault_list_acknowledge();
        for (int32_t page = PAGE_GAUGES_1; page <= PAGE_GAUGES_8; ++page) {
            SCOPED_TRACE(testing::Message() << c.name << ", page " << page);
            page_show(page);
            frame(0);
            frame(0);
            EXPECT_EQ(key_pixels(4, kRed) > 10, c.colour == kRed);
            EXPECT_EQ(key_pixels(4, kAmber) > 10, c.colour == kAmber);
            tap(4);
            frame(0);
            EXPECT_EQ(page_current_id(), page == PAGE_GAUGES_4 ? PAGE_FAULT_LIST : PAGE_GAUGES_4);
        }
    }
    // The fault goes: the bell with it.
    fault_list_report(FAULT_GROUP_CH, 1, 0x20, false, now_ms_);
    fault_list_report(FAULT_GROUP_CH, 3, 0x20, false, now_ms_);
    page_show(PAGE_GAUGES_1);
    frame(0);
    frame(0);
    EXPECT_EQ(key_pixels(4, kRed) + key_pixels(4, kAmber), 0);
    fault_list_init();
}

}  // namespace
