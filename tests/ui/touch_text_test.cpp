// Every text the pages draw on the touch platform's 800 x 480 panel, in every language, measured
// as it is drawn: each page is shown in the states a person meets it in, and every call that
// sets text is recorded with the size it asks for. No text a person reads is set below 14 px.
//
// The calls are caught at the text renderer itself (the test links with
// -Wl,--wrap=gfx_draw_text), so that a text no page helper knows of is measured all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gfx/text.h"
#include "n2k/n2k.h"
#include "os/clock.h"
#include "tests/ui/ui_fixture.h"
#include "ui/brightness_overlay.h"
#include "ui/fault_display.h"
#include "ui/fault_list.h"
#include "ui/fault_table.h"
#include "ui/key_bar.h"
#include "ui/menu.h"
#include "ui/pages_register.h"
#include "ui/texts.h"

namespace {

struct Drawn {
    std::string text;
    int32_t size;
    int32_t width;  // as laid out
    int32_t room;   // of the box it is clipped to
};
bool g_recording = false;
std::vector<Drawn> g_drawn;

}  // namespace

// The renderer's own symbol and its wrapper, as the linker names them.
extern "C" void __real__Z13gfx_draw_textiPK12gfx_text_boxPKci(int32_t, const gfx_text_box*,
                                                              const char*, int32_t);
extern "C" void __wrap__Z13gfx_draw_textiPK12gfx_text_boxPKci(int32_t object_id,
                                                              const gfx_text_box* box,
                                                              const char* text, int32_t opacity) {
    if (g_recording && box != nullptr && text != nullptr && opacity > 0) {
        g_drawn.push_back({text, box->size,
                           gfx_text_width(box->face, box->size, text, box->spacing),
                           std::min(box->x1, gfx_width() - 1) - std::max(box->x0, 0) + 1});
    }
    __real__Z13gfx_draw_textiPK12gfx_text_boxPKci(object_id, box, text, opacity);
}

namespace {

constexpr int32_t kSmallestReadable = 14;
constexpr uint32_t kLanguages[] = {LANGUAGE_ENGLISH, LANGUAGE_SPANISH, LANGUAGE_FRENCH,
                                   LANGUAGE_GERMAN, LANGUAGE_ITALIAN};

// Text with something to see: blanks and empty fields draw nothing a person could read.
bool visible(const std::string& text) {
    return text.find_first_not_of(' ') != std::string::npos;
}

class TouchTextTest : public UiFixture {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT), 0); }
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_TRUE(gfx_canvas_init(800, 480));
        n2k_reset_for_test();
        menu_reset();
        key_bar_set_beep([](uint32_t) {});
        key_bar_init();
        // The keys are the test's, not the touchscreen's.
        page_hook_remove(PAGE_HOOK_FRAME_START, key_bar_frame);
        pages_register_all();
        fault_display_init();
    }
    void TearDown() override {
        g_recording = false;
        if (overlay_is_open()) overlay_close();
        fault_display_init();
        key_bar_set_beep(nullptr);
        key_bar_disable();
        menu_reset();
        n2k_reset_for_test();
        apply_language(LANGUAGE_ENGLISH);
        UiFixture::TearDown();
    }

    static void frame() { page_frame_step(); }
    // Key n pressed and released, then a frame to draw what it changed; all keys up first, so
    // that the key that changed the page is not swallowed.
    static void click(int32_t key) {
        key_bar_step(0, clock_ms());
        key_bar_step(1u << (key - 1), clock_ms());
        key_bar_step(0, clock_ms());
        frame();
    }
    static void engine_module(int generation) {
        n2k_reset_for_test();
        if (generation == 0) return;
        const uint16_t version =
            generation == 1 ? EMM_DATABASE_VERSION_G1 : EMM_DATABASE_VERSION_G2;
        const uint16_t product = generation == 1 ? EMM_PRODUCT_CODE_G1A : EMM_PRODUCT_CODE_G2;
        const uint8_t data[] = {static_cast<uint8_t>(version),
                                static_cast<uint8_t>(version >> 8),
                                static_cast<uint8_t>(product),
                                static_cast<uint8_t>(product >> 8),
                                'E',
                                'M',
                                'M',
                                0};
        Mq2kMessage m{};
        m.data = data;
        m.length = sizeof data;
        rx_product_info(&m);
    }
    // What a running boat reports, fresh: every value a page shows, every tank, a steering unit
    // and a throttle.
    static void boat_data(bool tanks) {
        const struct {
            int32_t id;
            float value;
        } values[] = {
            {LIVE_ENGINE_SPEED, 4400.0f},
            {LIVE_ENGINE_SPEED_SMOOTHED, 4400.0f},
            {LIVE_COOLANT_TEMPERATURE, 78.0f},
            {LIVE_COOLANT_PRESSURE, 117.0f},
            {LIVE_TRIM_POSITION, 12.0f},
            {LIVE_ENGINE_HOURS, 444240.0f},
            {LIVE_FUEL_RATE, 28.0f},
            {LIVE_TOTAL_FUEL_RATE, 28.0f},
            {LIVE_FUEL_REMAINING, 210.0f},
            {LIVE_RANGE, 187.5f},
            {LIVE_SOG, 25.0f},
            {LIVE_BATTERY_VOLTAGE, 13.6f},
            {LIVE_GEAR, 0.0f},
            {LIVE_ENGINE_OIL_LEVEL, 90.0f},
            {LIVE_ENGINE_LOAD, 62.0f},
            {LIVE_FUEL_ECONOMY, 120.0f},
            {LIVE_DISTANCE_LOG, 1520.0f},
            {LIVE_FUEL_USED, 410.0f},
            {LIVE_FOOT_THROTTLE_PRESENT, 1.0f},
            {LIVE_FOOT_THROTTLE_SELECTED, 0.0f},
            {LIVE_STEERING_PRESENT, 0.0f},
            {LIVE_TRIM_ASSIST_OFF, 0.0f},
            {LIVE_STEERING_FLAG_A, 0.0f},
            {LIVE_STEERING_FLAG_B, 0.0f},
            {LIVE_ASSIST_LEVEL, 1.0f},
        };
        for (const auto& v : values)
            live_set_float(v.id, 0, &v.value);
        const uint32_t steering = 0x30;
        live_set(LIVE_SRC_STEERING, 0, &steering, LIVE_TYPE_UNSIGNED, LIVE_STATUS_PROPRIETARY);
        for (int32_t t = 0; t < 4; ++t) {
            const float level = 75.0f - 15.0f * static_cast<float>(t);
            const float capacity = 300.0f;
            live_set_float(LIVE_FUEL_LEVEL_1 + t, 0, &level);
            live_set_float(LIVE_OIL_LEVEL_1 + t, 0, &level);
            if (!tanks) continue;
            live_set_float(LIVE_FUEL_CAPACITY_1 + t, 0, &capacity);
            live_set_float(LIVE_OIL_CAPACITY_1 + t, 0, &capacity);
        }
    }

    // The texts drawn below 14 px, with the size, the page and the state: "scene: "text" 12",
    // and those wider than the room they are drawn in, which loses their ends.
    std::vector<std::string> small_;
    std::vector<std::string> clipped_;
    int32_t smallest_ = 1000;
    size_t measured_ = 0;

    // Fails with every text set below 14 px, and says how many were measured.
    void expect_readable() {
        std::string listed;
        for (const std::string& line : small_)
            listed += "\n  " + line;
        EXPECT_TRUE(small_.empty())
            << small_.size() << " texts below " << kSmallestReadable << " px:" << listed;
        listed.clear();
        for (const std::string& line : clipped_)
            listed += "\n  " + line;
        EXPECT_TRUE(clipped_.empty()) << clipped_.size() << " texts clipped:" << listed;
        EXPECT_GT(measured_, 0u);
        std::printf("%zu texts measured, the smallest at %d px\n", measured_, smallest_);
    }

    void record(const std::string& scene) {
        for (const Drawn& d : g_drawn) {
            if (!visible(d.text)) continue;
            ++measured_;
            smallest_ = std::min(smallest_, d.size);
            if (d.size < kSmallestReadable) {
                small_.push_back(std::string(scene) + ": \"" + d.text + "\" " +
                                 std::to_string(d.size));
            }
            if (d.width > d.room) {
                clipped_.push_back(scene + ": \"" + d.text + "\" " + std::to_string(d.width) +
                                   " px in " + std::to_string(d.room));
            }
        }
        g_drawn.clear();
    }
};

struct Scene {
    const char* name;
    int generation;             // of the engine module: 0 none yet, 1, 2
    int32_t position;           // engine_position
    bool tanks;                 // the tank senders report their capacities
    int32_t page;               // shown first
    std::vector<int32_t> keys;  // clicked there
};

// Every page in the states a person meets it in. Calibration pages keep their steps between
// visits: a scene that moves one on ends with back, which starts it over.
const Scene kScenes[] = {
    {"home 1", 2, 0, true, PAGE_GAUGES_1, {}},
    {"home 2", 2, 0, true, PAGE_GAUGES_2, {}},
    {"home 3", 2, 0, true, PAGE_GAUGES_3, {}},
    {"engine data", 2, 0, true, PAGE_GAUGES_4, {}},
    {"tanks, second generation", 2, 0, true, PAGE_GAUGES_5, {}},
    {"tanks, first generation", 1, 0, true, PAGE_GAUGES_5, {}},
    {"auxiliary oil", 1, 1, true, PAGE_GAUGES_6, {}},
    {"economy", 2, 0, true, PAGE_GAUGES_7, {}},
    {"trip", 2, 0, true, PAGE_GAUGES_8, {}},
    {"brightness overlay", 2, 0, true, PAGE_GAUGES_1, {5}},
    {"mode selection", 2, 0, true, PAGE_MODE_SELECT, {}},
    {"mode selection, one row", 1, 0, true, PAGE_MODE_SELECT, {}},
    {"settings menu", 2, 0, true, PAGE_SETTINGS_MENU, {}},
    {"configuration menu", 2, 0, true, PAGE_SETTINGS_MENU, {3}},
    {"trip log menu", 2, 0, true, PAGE_SETTINGS_MENU, {4, 4, 3}},
    {"units", 2, 0, true, PAGE_UNITS, {}},
    {"language", 2, 0, true, PAGE_LANGUAGE, {}},
    {"calibrations", 2, 0, true, PAGE_CALIBRATIONS, {}},
    {"calibrations, first generation", 1, 0, true, PAGE_CALIBRATIONS, {}},
    {"no fluid tanks", 2, 0, false, PAGE_FLUID_TANKS, {}},
    {"fluid tanks, second generation", 2, 0, true, PAGE_FLUID_TANKS, {}},
    {"fluid tanks, first generation", 1, 0, true, PAGE_FLUID_TANKS, {4, 4, 4, 4, 4, 4}},
    {"tank set-up", 2, 0, true, PAGE_FLUID_TANKS, {3}},
    {"tank volume edit", 2, 0, true, PAGE_FLUID_TANKS, {3, 2, 4}},
    {"tank of unknown volume", 2, 0, false, PAGE_FLUID_TANK_SETUP, {}},
    {"five calibration points", 2, 0, true, PAGE_FLUID_TANKS, {3, 2, 2, 4, 4}},
    {"fluid levels", 2, 0, true, PAGE_FLUID_TANKS, {3, 1, 4}},
    {"level confirmation", 2, 0, true, PAGE_FLUID_TANKS, {3, 1, 4, 2, 4}},
    {"level set", 2, 0, true, PAGE_FLUID_TANKS, {3, 1, 4, 4, 1}},
    {"trim calibration", 2, 0, true, PAGE_TRIM_CALIBRATION, {}},
    {"trim result", 2, 0, true, PAGE_TRIM_CALIBRATION, {1, 1}},
    {"tilt calibration", 2, 0, true, PAGE_TILT_CALIBRATION, {}},
    {"tilt result", 2, 0, true, PAGE_TILT_CALIBRATION, {1}},
    {"trim on a starboard display", 2, 1, true, PAGE_TRIM_CALIBRATION, {}},
    {"restore defaults", 2, 0, true, PAGE_RESTORE_DEFAULTS, {}},
    {"firmware info", 2, 0, true, PAGE_FIRMWARE_INFO, {}},
    {"no faults", 2, 0, true, PAGE_FAULT_LIST, {}},
};

const char* const kPresets[] = {"U.S.", "metric", "imperial", "nautical"};

// In every unit system: the captions carry the unit's name, which differs in length from one
// system to the next ("KTS", "KM/H"; "Gallons", "Liters").
TEST_F(TouchTextTest, EveryPageSetsItsTextsAt14PixelsOrMore) {
    for (const uint32_t language : kLanguages) {
        for (uint32_t preset = 0; preset < std::size(kPresets); ++preset) {
            for (const Scene& s : kScenes) {
                const std::string scene =
                    std::string(menu_texts[1][language]) + ", " + kPresets[preset] + ", " + s.name;
                SCOPED_TRACE(scene);
                apply_language(language);
                settings_apply_unit_system(preset);
                engine_module(s.generation);
                settings_set_engine_position(static_cast<uint8_t>(s.position));
                live_init();
                boat_data(s.tanks);
                menu_reset();
                page_show(PAGE_GAUGES_1);
                frame();
                if (overlay_is_open()) overlay_close();
                page_show(s.page);
                g_recording = true;
                frame();
                frame();
                for (int32_t key : s.keys)
                    click(key);
                frame();
                g_recording = false;
                record(scene);
                // Back out of a calibration step, so that the next visit starts over.
                if (s.page == PAGE_TRIM_CALIBRATION || s.page == PAGE_TILT_CALIBRATION) click(5);
                if (overlay_is_open()) overlay_close();
            }
        }
    }
    expect_readable();
}

constexpr uint32_t kEngineAddress = 0x20;

// Every fault the display knows, in every language: its pop-up over a gauge page (the rows that
// pop up) and its page of the fault list, reached with the down key as a person pages through.
TEST_F(TouchTextTest, EveryFaultsPopUpAndListPageSetTheirTextsAt14PixelsOrMore) {
    for (const uint32_t language : kLanguages) {
        const std::string name = menu_texts[1][language];
        apply_language(language);
        engine_module(2);
        fault_display_init();
        page_show(PAGE_GAUGES_1);
        frame();
        for (int32_t row = 0; row < FAULT_ROW_COUNT; ++row) {
            if (fault_table[row].colour == FAULT_COLOUR_NONE) continue;
            fault_report(fault_table[row].group, fault_table[row].code, kEngineAddress, 1);
            fault_report_done();
            g_recording = true;
            frame();
            g_recording = false;
            record(name + ", pop-up of row " + std::to_string(row));
            fault_acknowledge();
            frame();
        }
        for (int32_t row = 0; row < FAULT_ROW_COUNT; ++row)
            fault_report(fault_table[row].group, fault_table[row].code, kEngineAddress, 1);
        fault_report_done();
        page_show(PAGE_FAULT_LIST);
        g_recording = true;
        frame();
        frame();
        for (int32_t row = 1; row < FAULT_ROW_COUNT; ++row)
            click(4);
        g_recording = false;
        record(name + ", fault list");
    }
    expect_readable();
}

}  // namespace
