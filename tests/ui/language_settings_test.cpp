// The language as the settings record brings it in at start-up and as "Restore Defaults" resets
// it, with the real settings module on a store under a temporary device root.
#include <gtest/gtest.h>

#include "core/layers.h"
#include "os/root.h"
#include "os/timer.h"
#include "storage/settings.h"
#include "storage/settings_store.h"
#include "tests/support/test_support.h"
#include "ui/texts/fault_table.h"
#include "ui/texts/text_metrics.h"
#include "ui/texts/texts.h"

namespace {

class LanguageSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        layers_connect();  // the texts follow the record as at start-up
        root_set(dir_.path().c_str());
        make_dirs(dir_.at("app/data/config"));
        timer_init(20);
        settings_store_open();
        settings_apply();  // a fresh device: the defaults, English
    }
    void TearDown() override {
        settings_store_close();
        root_set(nullptr);
    }

    // What start-up does with a record that holds `language`.
    void start_with_language(uint32_t language) {
        settings_set_language(language);
        settings_apply();
    }

    TempDir dir_;
};

TEST_F(LanguageSettingsTest, StartUpAppliesTheStoredLanguagesMetrics) {
    const struct {
        uint32_t before, stored;
        int32_t row_height, detail, caption;
    } cases[] = {
        {LANGUAGE_ENGLISH, LANGUAGE_FRENCH, 28, 13, 16},
        {LANGUAGE_ENGLISH, LANGUAGE_ITALIAN, 28, 14, 20},
        {LANGUAGE_FRENCH, LANGUAGE_ENGLISH, 32, 18, 21},
        {LANGUAGE_FRENCH, 2, 32, 18, 21},  // reserved: read as English
        {LANGUAGE_FRENCH, 0xFFFFFFFFu, 32, 18, 21},
        {LANGUAGE_GERMAN, 9, 32, 18, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " then stored " + std::to_string(c.stored));
        text_metrics_apply(c.before);
        start_with_language(c.stored);
        EXPECT_EQ(text_metrics_list_row_height(), c.row_height);
        EXPECT_EQ(text_metrics_detail_font_size(), c.detail);
        EXPECT_EQ(text_metrics_caption_font_size(), c.caption);
    }
}

TEST_F(LanguageSettingsTest, RestoringDefaultsReturnsToEnglishTextsAndMetrics) {
    apply_language(LANGUAGE_GERMAN);
    const int32_t row = fault_find(FAULT_GROUP_EMM, 117);
    ASSERT_STREQ(fault_text(row, FAULT_TITLE_1), "Kritischer Ölmangel");

    settings_reset_defaults();
    EXPECT_EQ(settings_language(), LANGUAGE_ENGLISH);
    EXPECT_EQ(text_metrics_list_font_size(), 18);
    EXPECT_EQ(text_metrics_instruction_font_size(), 18);
    EXPECT_STREQ(fault_text(row, FAULT_TITLE_1), "Critical Low");
    EXPECT_STREQ(fault_text(row, FAULT_ACTION_1), "Add oil to onboard tank");
}

}  // namespace
