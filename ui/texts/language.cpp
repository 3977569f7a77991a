/*
 * Looks texts up in the stored language and carries out a language change; lookups read the
 * setting on every call, whereas metrics and fault texts are derived state that apply_language
 * must refresh.
 */
#include "ui/texts/texts.h"

#include "storage/settings.h"
#include "ui/page.h"
#include "ui/texts/fault_table.h"
#include "ui/texts/text_metrics.h"

const char* localized_text(TextTable table, int32_t id) {
    const uint32_t slot = language_current();
    if (table == TextTable::general) {
        // Valid ids run from 0 to 430, so 431 already yields "".
        if (id < 0 || id >= GENERAL_TEXT_COUNT) return "";
        return general_texts[id][slot];
    }
    if (table == TextTable::display) {
        if (id < 0 || id >= DISPLAY_TEXT_COUNT) return "";
        return display_texts[id][slot];
    }
    // Any table value other than general or display ends up here.
    if (id < 0 || id >= MENU_TEXT_COUNT) return "";
    return menu_texts[id][slot];
}

uint32_t language_current() {
    return language_slot(settings_language());
}

void apply_language(uint32_t language) {
    // Only a value the tables can index reaches the record.
    language = language_slot(language);
    settings_set_language(language);
    text_metrics_apply(language);
    page_request_redraw();
    fault_texts_build(language);
}
