// Per-language sizes that page layouts read instead of fixed numbers, because the translations
// are longer than English. One process-wide set, replaced as a whole when the language changes.
// Main thread only.
#pragma once

#include <cstdint>

struct TextMetrics {
    int32_t list_font_size;         // list and menu rows
    int32_t list_row_height;        // pixels per list or menu row
    int32_t title_font_size;        // page titles
    int32_t popup_font_size;        // the two lines of the alarm pop-up
    int32_t detail_font_size;       // fault list details, trim and tilt calibration
    int32_t caption_font_size;      // gauge captions
    int32_t instruction_font_size;  // instruction lines of trim and tilt calibration
};

// Replaces all seven metrics with the set of `language`. A reserved slot (2, 6, 7, 8) leaves them
// as they are; a value outside the nine slots counts as English. The English set is in place
// before the first call.
void text_metrics_apply(uint32_t language);
TextMetrics text_metrics();

int32_t text_metrics_list_font_size();
int32_t text_metrics_list_row_height();
int32_t text_metrics_title_font_size();
int32_t text_metrics_popup_font_size();
int32_t text_metrics_detail_font_size();
int32_t text_metrics_caption_font_size();
int32_t text_metrics_instruction_font_size();

void text_metrics_set_list_font_size(int32_t value);
void text_metrics_set_list_row_height(int32_t value);
void text_metrics_set_title_font_size(int32_t value);
void text_metrics_set_popup_font_size(int32_t value);
void text_metrics_set_detail_font_size(int32_t value);
void text_metrics_set_caption_font_size(int32_t value);
void text_metrics_set_instruction_font_size(int32_t value);
