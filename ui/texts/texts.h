// Localised texts: two compiled-in tables of UTF-8 texts, one row per text id and one slot per
// language, and the lookup in the current language. The tables are constant and may be read from
// any thread; the current language is the settings record's `language` field, changed only on
// the main thread.
#pragma once

#include <array>
#include <cstdint>

// Slot indices into a text row. Slots 2, 6, 7 and 8 exist but hold no language.
enum Language : uint32_t {
    LANGUAGE_ENGLISH = 0,
    LANGUAGE_SPANISH = 1,
    LANGUAGE_FRENCH = 3,
    LANGUAGE_GERMAN = 4,
    LANGUAGE_ITALIAN = 5,
};

constexpr uint32_t LANGUAGE_SLOT_COUNT = 9;

// Nine NUL-terminated UTF-8 strings in slot order; never a null pointer, "" where a language has
// no text.
using TextRow = std::array<const char*, LANGUAGE_SLOT_COUNT>;

constexpr int32_t GENERAL_TEXT_COUNT = 431;
constexpr int32_t MENU_TEXT_COUNT = 81;
// general_texts 68 + i is the alarm text of fault table row i.
constexpr int32_t GENERAL_ALARM_TEXT_FIRST = 68;

extern const std::array<TextRow, GENERAL_TEXT_COUNT> general_texts;
extern const std::array<TextRow, MENU_TEXT_COUNT> menu_texts;

// Texts the display shows beyond the two tables, for what they have no words for.
enum DisplayText : int32_t {
    DISPLAY_TEXT_TANK_NOT_ANSWERING = 0,
};
constexpr int32_t DISPLAY_TEXT_COUNT = 1;
extern const std::array<TextRow, DISPLAY_TEXT_COUNT> display_texts;

enum class TextTable : int32_t { general, menu, display };

// A row with the five populated languages; the reserved slots are empty.
constexpr TextRow text_row(const char* en, const char* es, const char* fr, const char* de,
                           const char* it) {
    return {en, es, "", fr, de, it, "", "", ""};
}

// The slot a language value selects. Any value but the five languages' (a reserved slot, whose
// texts are empty, or a value outside the nine slots, from a corrupt or foreign settings record)
// reads as English: blank captions would leave the operator no way to read the way back to the
// Language page.
constexpr uint32_t language_slot(uint32_t language) {
    switch (language) {
        case LANGUAGE_SPANISH:
        case LANGUAGE_FRENCH:
        case LANGUAGE_GERMAN:
        case LANGUAGE_ITALIAN:
            return language;
        default:
            return LANGUAGE_ENGLISH;
    }
}

// The text of row `id` in the current language; "" for an id outside the table. No fallback to
// English: an empty slot yields "". Any thread; the pointer stays valid for the whole run.
const char* localized_text(TextTable table, int32_t id);

// The slot of the stored language (see language_slot).
uint32_t language_current();

// The whole change of language: stores it in the settings record (written out at once when it
// differs), replaces the text metrics, requests a redraw of the current page and re-splits every
// fault text into the fault table's buffers. A value that is not one of the five languages is
// stored as English. Main thread; does not block.
void apply_language(uint32_t language);
