#include "ui/texts/alarm_text.h"

#include <cstring>

void split_alarm_text(const char* text, AlarmFields& fields) {
    for (char* field : fields)
        field[0] = '\0';
    if (text == nullptr) return;
    // A text without its NUL within the limit is cut there instead of read further.
    const size_t length = strnlen(text, ALARM_TEXT_MAX);
    size_t index = 0;
    size_t position = 0;
    for (size_t i = 0; i < length && index < ALARM_FIELD_COUNT; ++i) {
        if (text[i] == '|') {
            fields[index][position] = '\0';
            ++index;
            position = 0;
        } else {
            fields[index][position++] = text[i];
        }
    }
    // position <= length <= ALARM_TEXT_MAX, so the NUL always fits.
    if (index < ALARM_FIELD_COUNT) fields[index][position] = '\0';
}
