// Alarm texts carry six display lines in one string, separated by '|': title lines 1 and 2,
// code lines 1 and 2 (the pop-up), action lines 1 and 2 (the fault list).
#pragma once

#include <cstddef>

constexpr size_t ALARM_FIELD_COUNT = 6;
// The longest text a split reads, in bytes; anything after it is ignored.
constexpr size_t ALARM_TEXT_MAX = 255;
// A field can hold the whole text and its NUL, so no text can overrun one.
constexpr size_t ALARM_FIELD_SIZE = ALARM_TEXT_MAX + 1;

using AlarmFields = char[ALARM_FIELD_COUNT][ALARM_FIELD_SIZE];

// Splits `text` into the six fields, each NUL-terminated. Blanks next to a separator stay in the
// field; fields the text does not reach are empty; fields beyond the sixth are dropped. A null
// text leaves every field empty. Reads at most ALARM_TEXT_MAX bytes of `text`. Any thread.
void split_alarm_text(const char* text, AlarmFields& fields);
