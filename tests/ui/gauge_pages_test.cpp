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
#include "ui/gauge_common.h"
#include "ui/key_bar.h"
#include "ui/menu.h"
#include "ui/pages_register.h"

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
    tap(3);  // brighter from the default full level wraps to dark
    EXPECT_EQ(settings_backlight_level(), 0u);
    EXPECT_EQ(settings_key_backlight_level(), 9u);
    tap(2);
    EXPECT_EQ(settings_backlight_level(), 9u);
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
            EXPECT_LT(shown.y1, panel[1] - KEY_BAR_HEIGHT);
            // Wider than "---" in the value's full size: the digits are there.
            const int32_t dashes =
                gfx_text_width(GFX_FACE_NARROW, gauge_panel_size(c.size), "---", 1);
            EXPECT_GT(shown.x1 - shown.x0 + 1, dashes);
        }
    }
}

}  // namespace
