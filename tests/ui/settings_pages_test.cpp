// The settings menus and their pages driven through the key bar on a canvas, with the real
// settings record on a store: what each key does, what it stores, where it leads.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/text.h"
#include "n2k/n2k.h"
#include "n2k/n2k_codes.h"
#include "os/clock.h"
#include "storage/settings_record.h"
#include "tests/ui/ui_fixture.h"
#include "ui/pages_register.h"
#include "ui/texts/text_metrics.h"
#include "ui/texts/texts.h"
#include "ui/widgets/key_bar.h"
#include "ui/widgets/list_widget.h"
#include "ui/widgets/menu.h"

namespace {

int g_other_page_draws = 0;
void count_draw() {
    ++g_other_page_draws;
}

class SettingsPagesTest : public UiFixture {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT), 0); }
    void SetUp() override {
        UiFixture::SetUp();
        n2k_reset_for_test();
        menu_reset();
        key_bar_set_beep([](uint32_t) {});
        // A gauge page to open the menu from, and calibration pages to be led to; registered
        // first, so they are the ones found.
        for (int32_t page :
             {PAGE_GAUGES_1, PAGE_TRIM_CALIBRATION, PAGE_TILT_CALIBRATION, PAGE_FLUID_TANKS}) {
            page_register(page, nullptr, count_draw, nullptr, nullptr);
        }
        key_bar_init();
        // The keys are pressed by the test, not read from the front keys (which, absent, read
        // as all down).
        page_hook_remove(PAGE_HOOK_FRAME_START, key_bar_frame);
        pages_register_all();
        page_show(PAGE_GAUGES_1);
        frame();
    }
    void TearDown() override {
        key_bar_set_beep(nullptr);
        menu_reset();
        n2k_reset_for_test();
        UiFixture::TearDown();
    }

    static void frame() { page_frame_step(); }
    // Key n pressed and released, then one frame to draw what changed. A step with no key
    // down first, as between two presses by hand: the key that changed the page is swallowed
    // until every key is up.
    static void click(int32_t key) {
        key_bar_step(0, clock_ms());
        key_bar_step(1u << (key - 1), clock_ms());
        key_bar_step(0, clock_ms());
        frame();
    }
    static void clicks(const std::vector<int32_t>& keys) {
        for (int32_t key : keys)
            click(key);
    }
    static void open_menu() {
        page_show(PAGE_SETTINGS_MENU);
        frame();
    }
    static std::vector<std::string> items() {
        std::vector<std::string> texts;
        const MenuFrame* f = menu_top();
        for (int32_t i = 0; f != nullptr && i < f->count; ++i) {
            const MenuItem& item = f->items[i];
            texts.push_back(std::string(item.text) + (item.value[0] ? "=" : "") + item.value);
        }
        return texts;
    }
    static std::string title() { return menu_top() != nullptr ? menu_top()->title : ""; }
    static void engine_module(uint8_t generation) {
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
        ASSERT_EQ(n2k_engine_system_type(), generation);
    }
    SettingsRecord stored() {
        SettingsRecord r{};
        EXPECT_TRUE(settings_store_read(0, &r, sizeof r));
        return r;
    }
    // The foreground rows of the middle band, where the restore page asks and answers.
    static std::vector<uint16_t> middle_band() {
        const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
        const int32_t w = gfx_width(), h = gfx_height();
        return std::vector<uint16_t>(fg + (h / 2 - 30) * w, fg + (h / 2 + 30) * w);
    }
};

TEST_F(SettingsPagesTest, RootMenuOffersTheTripLogOnlyToThePortDisplay) {
    const struct {
        uint8_t position;
        std::vector<std::string> items;
    } cases[] = {
        {0, {"Configuration", "Calibration", "Trip Log", "Restore Defaults", "Firmware Info"}},
        {1, {"Configuration", "Calibration", "Restore Defaults", "Firmware Info"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        menu_reset();
        settings_set_engine_position(c.position);
        open_menu();
        EXPECT_EQ(page_current_id(), PAGE_SETTINGS_MENU);
        EXPECT_EQ(title(), "Settings");
        EXPECT_EQ(items(), c.items);
        click(5);  // back to the gauge page, writing the settings out
        EXPECT_EQ(page_current_id(), PAGE_GAUGES_1);
    }
}

TEST_F(SettingsPagesTest, ConfigurationTogglesKeyBeepAndStepsTheEnginePosition) {
    engine_module(1);
    open_menu();
    click(3);  // Configuration
    EXPECT_EQ(title(), "Configuration");
    EXPECT_EQ(items(), (std::vector<std::string>{"Units", "Key Beep=On", "Language", "Engine =1"}));

    clicks({4, 3});  // Key Beep
    EXPECT_EQ(items()[1], "Key Beep=Off");
    EXPECT_EQ(stored().key_beep_off, 1u);  // written at once
    click(3);
    EXPECT_EQ(items()[1], "Key Beep=On");
    EXPECT_EQ(stored().key_beep_off, 0u);

    clicks({4, 4});  // the engine row
    for (const char* shown : {"Engine =2", "Engine =3", "Engine =4", "Engine =1"}) {
        click(3);
        EXPECT_EQ(items()[3], shown);
        EXPECT_EQ(stored().engine_position, shown[8] - '1');
    }
}

TEST_F(SettingsPagesTest, TripLogResetsATripAndStaysInTheMenu) {
    const float distance = 12.5f;
    live_set_float(LIVE_DISTANCE_LOG, 0, &distance);
    settings_set_trip2_time(99.0f);
    open_menu();
    clicks({4, 4, 3});  // Trip Log
    EXPECT_EQ(items(), (std::vector<std::string>{"Reset Trip 1", "Reset Trip 2"}));
    clicks({4, 3});
    EXPECT_EQ(stored().trip2_distance_base, 12.5f);
    EXPECT_EQ(stored().trip2_time, 0.0f);
    EXPECT_EQ(page_current_id(), PAGE_SETTINGS_MENU);
    EXPECT_EQ(title(), "Trip Log");
}

TEST_F(SettingsPagesTest, UnitsPageAppliesThePresetAndReturnsToTheMenu) {
    open_menu();
    clicks({3, 3});  // Configuration, Units
    ASSERT_EQ(page_current_id(), PAGE_UNITS);
    clicks({4, 3});  // U.S. -> Metric
    EXPECT_EQ(page_current_id(), PAGE_SETTINGS_MENU);
    EXPECT_EQ(stored().unit_system, 1u);
    EXPECT_EQ(stored().unit_distance, 2u);

    click(3);           // Units again: the highlight starts on Metric
    clicks({2, 2, 3});  // up twice, wrapping to Nautical
    EXPECT_EQ(page_current_id(), PAGE_SETTINGS_MENU);
    const SettingsRecord r = stored();
    EXPECT_EQ(r.unit_system, 3u);
    EXPECT_EQ(r.unit_economy, 5u);  // nautical miles per litre after Metric
    EXPECT_EQ(r.unit_volume, 0u);
    EXPECT_EQ(r.unit_speed, 0u);
}

TEST_F(SettingsPagesTest, LanguagePageChangesTheLanguageOfTheMenuAndGoesBack) {
    open_menu();
    clicks({3, 4, 4, 3});  // Configuration, Language
    ASSERT_EQ(page_current_id(), PAGE_LANGUAGE);
    clicks({4, 3});  // Francais
    EXPECT_EQ(page_current_id(), PAGE_SETTINGS_MENU);
    EXPECT_EQ(stored().language, uint32_t{LANGUAGE_FRENCH});
    EXPECT_EQ(title(), menu_texts[28][LANGUAGE_FRENCH]);
    EXPECT_EQ(items()[2], menu_texts[2][LANGUAGE_FRENCH]);
    EXPECT_EQ(text_metrics_list_row_height(), 28);

    click(3);  // Language again: the highlight stayed on Francais; up twice is English
    clicks({2, 3});
    EXPECT_EQ(stored().language, uint32_t{LANGUAGE_ENGLISH});
    EXPECT_EQ(title(), "Configuration");
    click(3);
    click(5);  // back without a change
    EXPECT_EQ(page_current_id(), PAGE_SETTINGS_MENU);
    EXPECT_EQ(stored().language, uint32_t{LANGUAGE_ENGLISH});
}

TEST_F(SettingsPagesTest, RestoreDefaultsAnswersInEnglishAndRestoresAgain) {
    apply_language(LANGUAGE_GERMAN);
    open_menu();
    clicks({4, 4, 4, 3});  // Restore Defaults
    ASSERT_EQ(page_current_id(), PAGE_RESTORE_DEFAULTS);
    const std::vector<uint16_t> question = middle_band();
    ASSERT_NE(std::count(question.begin(), question.end(), GFX_TRANSPARENT),
              static_cast<std::ptrdiff_t>(question.size()));  // the question is drawn

    click(3);
    EXPECT_EQ(stored().language, uint32_t{LANGUAGE_ENGLISH});
    const std::vector<uint16_t> answer = middle_band();
    EXPECT_NE(answer, question);

    settings_toggle_key_beep_off();
    settings_set_unit_speed(2);
    click(3);  // still there: restores again, with the same English answer
    EXPECT_EQ(page_current_id(), PAGE_RESTORE_DEFAULTS);
    EXPECT_EQ(stored().key_beep_off, 0u);
    EXPECT_EQ(stored().unit_speed, 1u);
    EXPECT_EQ(middle_band(), answer);
    click(5);
    EXPECT_EQ(page_current_id(), PAGE_SETTINGS_MENU);
}

TEST_F(SettingsPagesTest, CalibrationRowsLeadOnlyWhereTheNetworkOffersIt) {
    // One visit after another: the selected row stays between them.
    const struct {
        const char* name;
        float steering_source;  // < 0: never heard
        uint8_t position;
        std::vector<int32_t> keys;
        int32_t page;
    } steps[] = {
        {"fluid tanks", 0x30, 0, {3}, PAGE_FLUID_TANKS},
        {"trim", 0x30, 0, {4, 3}, PAGE_TRIM_CALIBRATION},
        {"tilt", 0x30, 0, {4, 3}, PAGE_TILT_CALIBRATION},
        {"trim without a steering address", 254, 0, {2, 3}, PAGE_CALIBRATIONS},
        {"tilt without a steering address", 254, 0, {4, 3}, PAGE_CALIBRATIONS},
        {"down from tilt wraps to the fluid tanks", 254, 0, {4, 3}, PAGE_FLUID_TANKS},
        {"fluid tanks on the starboard display", 0x30, 1, {3}, PAGE_CALIBRATIONS},
        {"tilt, up from the fluid tanks, without a steering unit",
         -1,
         0,
         {2, 3},
         PAGE_CALIBRATIONS},
    };
    open_menu();
    clicks({4, 3});  // Calibration
    for (const auto& c : steps) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(page_current_id(), PAGE_CALIBRATIONS);
        live_init();
        settings_set_engine_position(c.position);
        if (c.steering_source >= 0)
            live_set_float(LIVE_SRC_STEERING, c.position, &c.steering_source);
        frame();
        clicks(c.keys);
        EXPECT_EQ(page_current_id(), c.page);
        if (page_current_id() != PAGE_CALIBRATIONS) {
            page_back();
            frame();
        }
    }
}

TEST_F(SettingsPagesTest, FirstGenerationSystemsCalibrateTheFluidTanksAlone) {
    engine_module(1);
    const float steering = 0x30;
    live_set_float(LIVE_SRC_STEERING, 0, &steering);
    open_menu();
    clicks({4, 3, 4, 4, 3});  // Calibration; the arrows do nothing
    EXPECT_EQ(page_current_id(), PAGE_FLUID_TANKS);
}

// The ink of the list rows on the background layer: for every pixel row that is band from edge
// to edge (blue, or gold where highlighted), the columns where text was drawn over it.
struct RowInk {
    int32_t first = INT32_MAX, last = -1;  // columns, over every band row
    int32_t band_rows = 0;
};
RowInk list_row_ink() {
    RowInk ink;
    const uint16_t* bg = gfx_layer_pixels(GFX_LAYER_BACKGROUND);
    const int32_t w = gfx_width(), h = gfx_height();
    for (int32_t y = 0; y < h; ++y) {
        const uint16_t* row = bg + y * w;
        const uint16_t band = row[0];
        if ((band != LIST_BAND && band != LIST_HIGHLIGHT) || row[w - 1] != band) continue;
        ++ink.band_rows;
        for (int32_t x = 0; x < w; ++x) {
            if (row[x] == band) continue;
            ink.first = std::min(ink.first, x);
            ink.last = std::max(ink.last, x);
        }
    }
    return ink;
}

// Every list row keeps its text off the panel's edges, the longest of every language included:
// menu rows start at x = 25 with their values ending 25 from the right edge; the list pages
// centre a row and set a long one smaller rather than run it to the edge.
TEST_F(SettingsPagesTest, ListRowsKeepTheirTextOffThePanelEdgesInEveryLanguage) {
    engine_module(2);
    settings_set_engine_position(0);
    // Every unit that mode selection shows a row for is present.
    const float one = 1.0f, zero = 0.0f, two = 2.0f;
    const struct {
        int32_t id, instance;
        const float* v;
    } reports[] = {{LIVE_FOOT_THROTTLE_PRESENT, 0, &one}, {LIVE_FOOT_THROTTLE_SELECTED, 0, &one},
                   {LIVE_STEERING_PRESENT, 0, &zero},     {LIVE_TRIM_ASSIST_OFF, 0, &zero},
                   {LIVE_STEERING_FLAG_A, 0, &one},       {LIVE_STEERING_FLAG_B, 0, &one},
                   {LIVE_ASSIST_LEVEL, 0, &two}};
    struct Page {
        const char* name;
        int32_t page;
        std::vector<int32_t> keys;                 // from the root menu
        int32_t margin;                            // the least the ink keeps from either edge
        std::vector<float> capacities = {100.0f};  // of fuel tank 1, in litres
    };
    // The set-up page's volume row grows with the tank: from a few litres to beyond any boat,
    // its width passes through every size a long row is set in.
    std::vector<float> tanks;
    for (float litres = 1.5f; litres < 1e9f; litres *= 10.0f)
        tanks.push_back(litres);
    const Page pages[] = {
        {"root menu", PAGE_SETTINGS_MENU, {}, 23},
        {"configuration menu", PAGE_SETTINGS_MENU, {3}, 23},
        {"trip log menu", PAGE_SETTINGS_MENU, {4, 4, 3}, 23},
        {"units", PAGE_UNITS, {3, 3}, 2},
        {"language", PAGE_LANGUAGE, {3, 4, 4, 3}, 2},
        {"calibrations", PAGE_CALIBRATIONS, {4, 3}, 2},
        {"mode selection", PAGE_MODE_SELECT, {}, 2},
        {"tank set-up", PAGE_FLUID_TANK_SETUP, {}, 2, tanks},
        {"tank levels", PAGE_FLUID_LEVELS, {}, 2},
    };
    for (const uint32_t language :
         {LANGUAGE_ENGLISH, LANGUAGE_SPANISH, LANGUAGE_FRENCH, LANGUAGE_GERMAN, LANGUAGE_ITALIAN}) {
        for (const Page& p : pages) {
            for (const float capacity : p.capacities) {
                SCOPED_TRACE(testing::Message() << "language " << language << ", " << p.name << ", "
                                                << capacity << " L");
                apply_language(language);
                for (const auto& r : reports)
                    live_set(r.id, r.instance, r.v, LIVE_TYPE_FLOAT, LIVE_STATUS_PROPRIETARY);
                menu_reset();
                page_show(PAGE_GAUGES_1);
                frame();
                live_set_float(LIVE_FUEL_CAPACITY_1, 0, &capacity);
                if (p.keys.empty() && p.page != PAGE_SETTINGS_MENU) {
                    page_show(p.page);
                } else {
                    open_menu();
                }
                clicks(p.keys);
                frame();
                frame();
                ASSERT_EQ(page_current_id(), p.page);
                const RowInk ink = list_row_ink();
                ASSERT_GT(ink.band_rows, 0);
                ASSERT_GE(ink.last, 0) << "text on the rows";
                EXPECT_GE(ink.first, p.margin);
                EXPECT_LE(ink.last, gfx_width() - 1 - p.margin);
            }
        }
    }
    apply_language(LANGUAGE_ENGLISH);
}

// A record that passes its CRC but holds values no page offers.
TEST_F(SettingsPagesTest, OutOfRangeStoredFieldsDrawAndTheFirstChangeWritesAValidRecord) {
    SettingsRecord r = stored();
    r.language = 77;
    r.unit_system = 9;
    r.unit_speed = 200;
    r.unit_economy = 40;
    r.engine_position = 250;
    for (uint8_t& a : r.steering_assist)
        a = 99;
    r.crc = crc16_xmodem(reinterpret_cast<const uint8_t*>(&r) + 4, SETTINGS_RECORD_SIZE - 4);
    settings_store_write(0, &r, sizeof r);
    settings_load();
    ASSERT_EQ(settings_language(), 77u);
    ASSERT_EQ(settings_engine_position(), 250u);

    engine_module(2);
    for (int32_t page : {PAGE_SETTINGS_MENU, PAGE_UNITS, PAGE_CALIBRATIONS, PAGE_LANGUAGE,
                         PAGE_RESTORE_DEFAULTS, PAGE_FIRMWARE_INFO, PAGE_MODE_SELECT}) {
        SCOPED_TRACE(page);
        page_show(page);
        frame();
        frame();
        EXPECT_EQ(page_current_id(), page);
    }
    page_show(PAGE_GAUGES_1);
    frame();
    menu_reset();
    open_menu();
    EXPECT_EQ(items().size(), 4u);  // not the port display
    clicks({3, 3});                 // Configuration, Units
    ASSERT_EQ(page_current_id(), PAGE_UNITS);
    click(3);  // the highlight starts on U.S.
    const SettingsRecord after = stored();
    EXPECT_EQ(after.crc,
              crc16_xmodem(reinterpret_cast<const uint8_t*>(&after) + 4, SETTINGS_RECORD_SIZE - 4));
    EXPECT_EQ(after.unit_system, 0u);
    EXPECT_EQ(after.unit_speed, 1u);
    EXPECT_EQ(after.unit_economy, 2u);
}

// Mode selection on a boat whose units report every row: the rows keep one size whatever the
// power steering assist reads, in every language, so that a row never changes size as a state
// word changes ("Minimum" and "Maximum" set every row smaller than "Medium" did).
TEST_F(SettingsPagesTest, ModeRowsKeepTheirSizeAsTheStatesChange) {
    engine_module(2);
    const auto report = [](int32_t id, int32_t instance, float value) {
        live_set_float(id, instance, &value);
    };
    const int32_t w = gfx_width();
    for (uint32_t language : {0u, 1u, 3u, 4u, 5u}) {
        apply_language(language);
        std::vector<uint16_t> first;
        // Levels 0 minimum, 1 maximum, 2 medium, then "Off".
        for (int32_t state = 0; state < 4; ++state) {
            SCOPED_TRACE(testing::Message() << "language " << language << " state " << state);
            report(LIVE_FOOT_THROTTLE_PRESENT, 0, 1.0f);
            report(LIVE_FOOT_THROTTLE_SELECTED, 0, 0.0f);
            report(LIVE_STEERING_PRESENT, 0, 0.0f);
            report(LIVE_TRIM_ASSIST_OFF, 0, 0.0f);
            report(LIVE_STEERING_FLAG_A, 0, 0.0f);
            report(LIVE_STEERING_FLAG_B, 0, state == 3 ? 1.0f : 0.0f);
            report(LIVE_ASSIST_LEVEL, 0, static_cast<float>(state % 3));
            page_show(PAGE_MODE_SELECT);
            frame();
            frame();
            // The background under the rows, less the steering row at the bottom.
            const uint16_t* bg = gfx_layer_pixels(GFX_LAYER_BACKGROUND);
            const std::vector<uint16_t> rows(bg + 40 * w, bg + 150 * w);
            if (state == 0) {
                first = rows;
            } else {
                EXPECT_EQ(rows, first);
            }
        }
    }
    apply_language(LANGUAGE_ENGLISH);
}

}  // namespace
