// PAGE_LANGUAGE: the five languages, each under its own name; select changes the language of
// every page and goes back.
#include <cstdint>

#include "ui/page.h"
#include "ui/settings/settings_list.h"
#include "ui/settings/settings_menus.h"
#include "ui/texts/texts.h"
#include "ui/widgets/list_widget.h"
#include "ui/widgets/settings_frame.h"

namespace {

constexpr int32_t kRows = 5;
constexpr int32_t kOwnName = 1;  // menu row 1 holds each language's name in its own slot
constexpr uint32_t kRowLanguage[kRows] = {LANGUAGE_ENGLISH, LANGUAGE_FRENCH, LANGUAGE_SPANISH,
                                          LANGUAGE_ITALIAN, LANGUAGE_GERMAN};

struct LanguagePage {
    int32_t highlighted = 0;
    int32_t drawn = -1;
};
LanguagePage g_language;

void up() {
    g_language.highlighted = settings_list_prev(g_language.highlighted, kRows);
}
void down() {
    g_language.highlighted = settings_list_next(g_language.highlighted, kRows);
}
void select() {
    apply_language(kRowLanguage[g_language.highlighted]);
    page_back();
}

void draw() {
    settings_list_keys(up, select, down, page_back);
    settings_frame_draw(localized_text(TextTable::menu, 2));
    g_language.drawn = -1;
}

void update() {
    if (g_language.drawn == g_language.highlighted) return;
    const int32_t top = list_top(kRows);
    for (int32_t row = 0; row < kRows; ++row) {
        settings_list_row(top, row, menu_texts[kOwnName][kRowLanguage[row]],
                          row == g_language.highlighted, LIST_TEXT);
    }
    g_language.drawn = g_language.highlighted;
}

}  // namespace

const page_record language_page = {
    .id = PAGE_LANGUAGE,
    .on_draw = draw,
    .on_update = update,
};
