/*
 * Holds one current set of layout sizes, which starts as English and is overwritten whole by
 * text_metrics_apply. Getters and setters work on single fields of that set, so a value set by
 * hand lasts only until the next apply.
 */
#include "ui/texts/text_metrics.h"

#include "ui/texts/texts.h"

namespace {

// Positional, in TextMetrics field order: list font 18, row height 32, title 20, and so on. All
// fields are int32_t, so reordering the struct would still compile but shift the sizes.
constexpr TextMetrics kEnglish = {18, 32, 20, 28, 18, 21, 18};
// Spanish, German and Italian.
constexpr TextMetrics kLong = {16, 28, 16, 20, 14, 20, 12};
// French runs longest of all: smaller details and captions still.
constexpr TextMetrics kFrench = {16, 28, 16, 20, 13, 16, 12};

TextMetrics g_metrics = kEnglish;

}  // namespace

void text_metrics_apply(uint32_t language) {
    // Reserved or unknown values become English here first, so both 6 and 200 select kEnglish.
    switch (language_slot(language)) {
        case LANGUAGE_ENGLISH:
            g_metrics = kEnglish;
            break;
        case LANGUAGE_SPANISH:
        case LANGUAGE_GERMAN:
        case LANGUAGE_ITALIAN:
            g_metrics = kLong;
            break;
        case LANGUAGE_FRENCH:
            g_metrics = kFrench;
            break;
        default:
            break;
    }
}

// Returns a copy, which does not follow later changes.
TextMetrics text_metrics() {
    return g_metrics;
}

int32_t text_metrics_list_font_size() {
    return g_metrics.list_font_size;
}
int32_t text_metrics_list_row_height() {
    return g_metrics.list_row_height;
}
int32_t text_metrics_title_font_size() {
    return g_metrics.title_font_size;
}
int32_t text_metrics_popup_font_size() {
    return g_metrics.popup_font_size;
}
int32_t text_metrics_detail_font_size() {
    return g_metrics.detail_font_size;
}
int32_t text_metrics_caption_font_size() {
    return g_metrics.caption_font_size;
}
int32_t text_metrics_instruction_font_size() {
    return g_metrics.instruction_font_size;
}

// Leaves the row height alone: setting 24 under English keeps rows at 32.
void text_metrics_set_list_font_size(int32_t value) {
    g_metrics.list_font_size = value;
}
void text_metrics_set_list_row_height(int32_t value) {
    g_metrics.list_row_height = value;
}
void text_metrics_set_title_font_size(int32_t value) {
    g_metrics.title_font_size = value;
}
void text_metrics_set_popup_font_size(int32_t value) {
    g_metrics.popup_font_size = value;
}
void text_metrics_set_detail_font_size(int32_t value) {
    g_metrics.detail_font_size = value;
}
void text_metrics_set_caption_font_size(int32_t value) {
    g_metrics.caption_font_size = value;
}
void text_metrics_set_instruction_font_size(int32_t value) {
    g_metrics.instruction_font_size = value;
}
