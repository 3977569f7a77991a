#include "ui/texts/fault_table.h"

#include "ui/texts/alarm_text.h"

namespace {

// Fixed buffers, written in place by every build, so that pointers handed out by fault_text
// stay valid across a change of language. Zero-initialised: every field reads "" until the
// first build.
AlarmFields g_fields[FAULT_ROW_COUNT];

}  // namespace

void fault_texts_build(uint32_t language) {
    const uint32_t slot = language_slot(language);
    for (int32_t row = 0; row < FAULT_ROW_COUNT; ++row)
        split_alarm_text(general_texts[fault_text_id(row)][slot], g_fields[row]);
}

const char* fault_text(int32_t row, int32_t field) {
    if (row < 0 || row >= FAULT_ROW_COUNT || field < 0 ||
        field >= static_cast<int32_t>(ALARM_FIELD_COUNT))
        return "";
    return g_fields[row][field];
}
