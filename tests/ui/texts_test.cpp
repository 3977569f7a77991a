/*
 * Checks the user interface's text tables, the lookup of a text in the current language, the
 * layout sizes that go with each language, and the switch from one language to another. The tables
 * are first read directly, slot by slot, then through localized_text, which follows the language
 * held in the settings. The last tests drive apply_language and look at its effects together: the
 * setting, the stored value, the sizes, the fault texts and the page's redraw. Settings, sizes and
 * fault texts are program-wide state with no fixture to reset them, so a test sets the language it
 * depends on before it checks anything.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "storage/settings.h"
#include "storage/settings_store.h"
#include "ui/page.h"
#include "ui/texts/fault_table.h"
#include "ui/texts/text_metrics.h"
#include "ui/texts/texts.h"

namespace {

int g_draws = 0;

// Draw callback for the page registered in the redraw test. It paints nothing; the count is its
// only effect.
void count_draw() {
    ++g_draws;
}

// Well-formed UTF-8: no stray continuation bytes, no truncated or overlong sequences, no
// surrogates, nothing above U+10FFFF.
bool is_utf8(const char* text) {
    // Unsigned bytes keep the lead-byte comparisons right where plain char is signed: 0xC3 would
    // otherwise be negative and pass as less than 0x80.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const unsigned char lead = *p++;
        if (lead < 0x80) continue;
        int extra;
        uint32_t cp;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return false;
        }
        // A text that ends inside a sequence fails here, since its terminating zero is not a
        // continuation byte, so p never moves past the end. For "Ö", bytes C3 96, cp starts as 3
        // and becomes 3 << 6 | 0x16 = 0xD6.
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (*p & 0x3F);
        }
        // The smallest code point that needs each number of extra bytes; a lower one is overlong.
        // C0 80 decodes to 0, below 0x80, and is refused. Entry 0 is not used, as ASCII bytes have
        // already continued the loop.
        constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    return true;
}

// Works on a table of any row count. The null check is an ASSERT because is_utf8 reads through the
// pointer; it ends only this function, so the calling test still goes on to its next table.
template <typename Table>
void check_rows(const Table& table, const char* name) {
    for (size_t id = 0; id < table.size(); ++id) {
        SCOPED_TRACE(std::string(name) + " " + std::to_string(id));
        for (uint32_t slot = 0; slot < LANGUAGE_SLOT_COUNT; ++slot) {
            const char* text = table[id][slot];
            ASSERT_NE(text, nullptr) << "slot " << slot;
            EXPECT_TRUE(is_utf8(text)) << "slot " << slot;
            if (slot >= 6) {
                EXPECT_STREQ(text, "") << "slot " << slot;
            }
        }
    }
}

TEST(Texts, EveryRowHasNineValidSlotsAndEveryLanguageIsFilled) {
    check_rows(general_texts, "general");
    check_rows(menu_texts, "menu");
    // Slot 2 is left out because it is reserved and may hold empty texts. Menu row 0 is empty in
    // every slot, which is why the menu loop starts at 1 and the row gets its own check below.
    for (uint32_t slot : {0u, 1u, 3u, 4u, 5u}) {
        for (size_t id = 0; id < general_texts.size(); ++id)
            EXPECT_STRNE(general_texts[id][slot], "") << "general " << id << " slot " << slot;
        for (size_t id = 1; id < menu_texts.size(); ++id)
            EXPECT_STRNE(menu_texts[id][slot], "") << "menu " << id << " slot " << slot;
    }
    for (uint32_t slot = 0; slot < LANGUAGE_SLOT_COUNT; ++slot)
        EXPECT_STREQ(menu_texts[0][slot], "") << "slot " << slot;
}

// One expected row: a table, an id and the text in each of the five languages. A null text means
// that language is not checked for the row.
struct Telling {
    TextTable table;
    int32_t id;
    const char* en;
    const char* es;
    const char* fr;
    const char* de;
    const char* it;
};

// The texts are compared byte for byte, so case, accents and blanks count: general 65 is "Kpa" in
// English and Italian but "kPa" in the other three.
const Telling kTelling[] = {
    {TextTable::menu, 1, "English", "Espanol", "Francais", "Deutsch", "Italiano"},
    {TextTable::menu, 2, "Language", "Idioma", "Langue", "Sprache", "Lingua"},
    {TextTable::general, 7, "Oil", "Aceite", "Huile", "Öl", "Olio"},
    {TextTable::general, 12, "Fuel Tank 1", "Depósito de fluido 1", "Réservoir de fluide 1",
     "Flüssigkeitstank 1", "Serb. fluido 1"},
    {TextTable::general, 14, "Aux Oil", "Depósito de fluido 3", "Réservoir de fluide 3",
     "Flüssigkeitstank 3", "Serb. fluido 3"},
    {TextTable::general, 42, "MPG", "MI/GAL", "MPG", "MPG", "MPG"},
    {TextTable::general, 43, "MPG", "MI/GAL", "MPG", "MPG", "MPG"},
    {TextTable::general, 45, "NM/IGAL", "MN/IGAL", "NM/gal Imp", "NM/IGAL", "NM/IGAL"},
    {TextTable::general, 48, "RPM", "RPM", "TR/MIN", "RPM", "RPM"},
    {TextTable::general, 50, "HRS", "H", "H", "STD.", "ORE"},
    {TextTable::general, 51, "KTS", "nudos", "nd", "Knoten", "Nodi"},
    {TextTable::general, 65, "Kpa", "kPa", "kPa", "kPa", "Kpa"},
    {TextTable::menu, 42, "Source: CH", "Fuente: CH", "Source: BC", "Quelle: CH", "Sorgente: CH"},
    {TextTable::menu, 45, "Source: Joystick", "Fuente: CH", "Source: BC", "Quelle: CH",
     "Sorgente: CH"},
    {TextTable::menu, 46, "Source: Man. CM", "Fuente: EMM", "Source: EMM", "Quelle: MOT.MAN.MODUL",
     "Sorgente: EMM"},
    {TextTable::menu, 47, "Source: Pres. SM", "Fuente: MCM", "Source: MCM", "Quelle: MCM",
     "Sorgente: MCM"},
    {TextTable::menu, 77, "Single/Port", "Single/Port", "Single/Port", "Single/Port",
     "Single/Port"},
    // Blanks at the ends belong to the text: captions are joined with values after them.
    {TextTable::general, 22, "Set current trim position ", nullptr, nullptr, nullptr, nullptr},
    {TextTable::general, 37, "Poll Period - ", nullptr, nullptr, nullptr, nullptr},
    {TextTable::general, 424, "Power Steering assist - ", nullptr, nullptr, nullptr, nullptr},
    {TextTable::menu, 76, "Engine ", "Motor ", "Moteur ", "Motor ", "Motore "},
    {TextTable::menu, 40, "Fault #", nullptr, nullptr, nullptr, nullptr},
    {TextTable::general, 430, "Mode Select", nullptr, nullptr, nullptr, nullptr},
    {TextTable::menu, 80, "Reset Trip 2", nullptr, nullptr, nullptr, nullptr},
};

TEST(Texts, LookupReturnsTheCurrentLanguagesSlot) {
    // Pairs each language with the Telling member that holds its text, so one loop can cover all
    // five through row.*member.
    const std::pair<uint32_t, const char * Telling::*> languages[] = {
        {LANGUAGE_ENGLISH, &Telling::en}, {LANGUAGE_SPANISH, &Telling::es},
        {LANGUAGE_FRENCH, &Telling::fr},  {LANGUAGE_GERMAN, &Telling::de},
        {LANGUAGE_ITALIAN, &Telling::it},
    };
    for (const Telling& row : kTelling) {
        for (const auto& [language, member] : languages) {
            if (row.*member == nullptr) continue;
            SCOPED_TRACE(std::to_string(row.id) + " in " + std::to_string(language));
            // Only the setting changes here, without apply_language: the lookup has to follow the
            // stored language at each call.
            settings_set_language(language);
            EXPECT_STREQ(localized_text(row.table, row.id), row.*member);
        }
    }
}

// A reserved slot's texts are empty but for a few shared ones: a stored language naming one
// reads as English, as one outside the nine slots does, so that every caption stays readable;
// the stored byte is kept.
TEST(Texts, ReservedLanguageReadsAsEnglish) {
    for (uint32_t language : {2u, 6u, 7u, 8u}) {
        SCOPED_TRACE(language);
        settings_set_language(language);
        EXPECT_EQ(language_current(), LANGUAGE_ENGLISH);
        EXPECT_STREQ(localized_text(TextTable::menu, 2), "Language");
        EXPECT_STREQ(localized_text(TextTable::general, 21), "No Fluid Tanks Found");
        EXPECT_EQ(settings_language(), language);
    }
    // The table itself keeps its reserved slots as they are.
    for (uint32_t slot = 0; slot <= 5; ++slot) {
        EXPECT_STREQ(general_texts[60][slot], "C");
        EXPECT_STREQ(menu_texts[66][slot], "[N/A]");
    }
    // Slot 2 of this row is empty, so the "Language" looked up above under language 2 can only
    // have come from the English slot.
    EXPECT_STREQ(menu_texts[2][2], "");
}

TEST(Texts, LanguageOutsideTheSlotsReadsAsEnglish) {
    // 9 is the first value past the slots. The two large ones would be negative if taken as
    // signed, and so would slip past a check of the upper bound alone.
    for (uint32_t language : {9u, 10u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(language);
        settings_set_language(language);
        EXPECT_EQ(language_current(), LANGUAGE_ENGLISH);
        EXPECT_STREQ(localized_text(TextTable::menu, 2), "Language");
        EXPECT_STREQ(localized_text(TextTable::general, 416), "     Low Oil    | |Low Oil| | |");
        // French sets a row height of 28 first, so the 32 expected below must come from the second
        // call and cannot be left over.
        text_metrics_apply(LANGUAGE_FRENCH);
        text_metrics_apply(language);
        EXPECT_EQ(text_metrics_list_row_height(), 32);
    }
}

TEST(Texts, IdOutsideTheTableGivesEmptyText) {
    settings_set_language(LANGUAGE_GERMAN);
    // Each table's count is its first invalid id, and -1 lies just below the first valid one. The
    // result is an empty string, not null, so callers can use it without a check.
    for (int32_t id : {-1, GENERAL_TEXT_COUNT, 100000})
        EXPECT_STREQ(localized_text(TextTable::general, id), "");
    for (int32_t id : {-1, MENU_TEXT_COUNT})
        EXPECT_STREQ(localized_text(TextTable::menu, id), "");
}

// Compares raw bytes, which holds only while TextMetrics has no padding. The test below uses it
// inside EXPECT_TRUE because EXPECT_EQ would look for the operator in the type's own namespace and
// not find it in this unnamed one.
bool operator==(const TextMetrics& a, const TextMetrics& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(TextMetrics, EachLanguageHasItsSetAndReservedSlotsTakeTheEnglishOne) {
    constexpr TextMetrics kEnglish = {18, 32, 20, 28, 18, 21, 18};
    constexpr TextMetrics kLong = {16, 28, 16, 20, 14, 20, 12};
    constexpr TextMetrics kFrench = {16, 28, 16, 20, 13, 16, 12};
    const struct {
        // The language applied first always has a different set from the expected one, so a call
        // that changed nothing would fail the case.
        uint32_t before, language;
        TextMetrics expected;
    } cases[] = {
        {LANGUAGE_FRENCH, LANGUAGE_ENGLISH, kEnglish},
        {LANGUAGE_ENGLISH, LANGUAGE_SPANISH, kLong},
        {LANGUAGE_ENGLISH, LANGUAGE_GERMAN, kLong},
        {LANGUAGE_ENGLISH, LANGUAGE_ITALIAN, kLong},
        {LANGUAGE_ENGLISH, LANGUAGE_FRENCH, kFrench},
        // A reserved slot reads as English, and is laid out as English.
        {LANGUAGE_FRENCH, 2, kEnglish},
        {LANGUAGE_GERMAN, 6, kEnglish},
        {LANGUAGE_ENGLISH, 8, kEnglish},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " then " + std::to_string(c.language));
        text_metrics_apply(c.before);
        text_metrics_apply(c.language);
        EXPECT_TRUE(text_metrics() == c.expected);
    }
}

TEST(TextMetrics, EachSetterReachesItsOwnGetter) {
    // All seven distinct values are written before any is read, so two setters sharing a field, or
    // a getter reading a neighbour's, would show up as a wrong number.
    text_metrics_set_list_font_size(1);
    text_metrics_set_list_row_height(2);
    text_metrics_set_title_font_size(3);
    text_metrics_set_popup_font_size(4);
    text_metrics_set_detail_font_size(5);
    text_metrics_set_caption_font_size(6);
    text_metrics_set_instruction_font_size(7);
    EXPECT_EQ(text_metrics_list_font_size(), 1);
    EXPECT_EQ(text_metrics_list_row_height(), 2);
    EXPECT_EQ(text_metrics_title_font_size(), 3);
    EXPECT_EQ(text_metrics_popup_font_size(), 4);
    EXPECT_EQ(text_metrics_detail_font_size(), 5);
    EXPECT_EQ(text_metrics_caption_font_size(), 6);
    EXPECT_EQ(text_metrics_instruction_font_size(), 7);
}

TEST(ApplyLanguage, StoresRelayoutsRedrawsAndResplitsTheFaultTexts) {
    page_manager_init(10, 10, 10);
    page_register(PAGE_LANGUAGE, nullptr, count_draw, nullptr, nullptr);
    page_show(PAGE_LANGUAGE);
    // Takes the draw that showing the page causes before g_draws is zeroed below, so that later
    // counts belong to the language changes alone.
    page_frame_step();
    settings_set_language(LANGUAGE_ENGLISH);
    text_metrics_apply(LANGUAGE_ENGLISH);
    fault_texts_build(LANGUAGE_ENGLISH);
    const int32_t row = fault_find(FAULT_GROUP_CH, 1);
    // This pointer is kept through both language changes; the checks below read the new texts
    // through it without asking for it again.
    const char* title = fault_text(row, FAULT_TITLE_1);
    ASSERT_STREQ(title, "Port lever sensor 0");
    g_draws = 0;

    apply_language(LANGUAGE_FRENCH);
    EXPECT_EQ(settings_language(), LANGUAGE_FRENCH);
    uint32_t written = 0;
    // Reads entry 8 back from the store itself, since settings_language would show the new value
    // even if nothing had been saved.
    ASSERT_TRUE(settings_store_read(8, &written, sizeof written));
    EXPECT_EQ(written, LANGUAGE_FRENCH);  // saved at once, not at the next periodic commit
    EXPECT_EQ(text_metrics_list_row_height(), 28);
    EXPECT_EQ(text_metrics_detail_font_size(), 13);
    EXPECT_STREQ(localized_text(TextTable::menu, 2), "Langue");
    // The same buffer, overwritten: pages may keep the pointer.
    EXPECT_EQ(fault_text(row, FAULT_TITLE_1), title);
    EXPECT_STREQ(title, "Capteur 0 levier bâbord");
    EXPECT_STREQ(fault_text(row, FAULT_CODE_1), "Code 1 Levier");
    page_frame_step();
    EXPECT_EQ(g_draws, 1);

    // Going back shows that the change works in both directions: row height 28 returns to 32,
    // detail size 13 to 18, and the title buffer holds the English text again.
    apply_language(LANGUAGE_ENGLISH);
    EXPECT_EQ(text_metrics_list_row_height(), 32);
    EXPECT_EQ(text_metrics_detail_font_size(), 18);
    EXPECT_STREQ(title, "Port lever sensor 0");
    page_frame_step();
    EXPECT_EQ(g_draws, 2);
}

TEST(ApplyLanguage, ValueOutsideTheSlotsIsStoredAsEnglish) {
    settings_set_language(LANGUAGE_GERMAN);
    // Unlike settings_set_language, which keeps a reserved value such as 2 as given, this call
    // replaces the out-of-range value before storing it. German is set first so that English
    // cannot already be there.
    apply_language(0xFFFFFFFFu);
    EXPECT_EQ(settings_language(), LANGUAGE_ENGLISH);
    EXPECT_STREQ(fault_text(fault_find(FAULT_GROUP_CH, 12), FAULT_TITLE_1), "Pedal failure");
}

}  // namespace
