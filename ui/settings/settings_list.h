// What the list pages of the settings share (units, calibrations, language, mode selection):
// their keys on top of the common gauge keys, and single-column rows in the list geometry.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/widgets/key_bar.h"

// The common gauge keys, then key 2 up, key 3 select (right arrow), key 4 down and key 5 back;
// holding key 5 still opens the settings menu. Without up and down (both null) keys 1, 2 and 4
// stay as the common keys leave them; otherwise key 1 is blank.
void settings_list_keys(KeyHandler up, KeyHandler select, KeyHandler down, KeyHandler back);

// Row `row` of a single-column list from list top `top`: the text centred at W / 2 in black on
// the gold band when highlighted, else in text_colour on the blue band. size 0 fits the text
// alone (the list size, smaller for a long row); otherwise the row is set in size.
void settings_list_row(int32_t top, int32_t row, const char* text, bool highlighted,
                       uint16_t text_colour, int32_t size = 0);
// The same row on a band of any colour, its text in text_colour.
void settings_list_row_colours(int32_t top, int32_t row, const char* text, uint16_t band,
                               uint16_t text_colour, int32_t size = 0);

// The size at which every one of the texts fits a row, for a list whose rows read alike.
int32_t settings_list_text_size(const char* const* texts, int32_t count);

// Row positions stepped with wrapping over count rows.
int32_t settings_list_prev(int32_t row, int32_t count);
int32_t settings_list_next(int32_t row, int32_t count);
