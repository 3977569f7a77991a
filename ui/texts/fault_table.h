// The fault table: one constant row per fault that the engine, control and steering modules can
// report, and the row texts in the current language, split into their six display lines.
// The rows may be read from any thread (the receive thread looks faults up); the text buffers
// are written only on the main thread (start-up and language change) and read there.
#pragma once

#include <array>
#include <cstdint>

#include "ui/texts/texts.h"

// Reporting module groups, named by the source label the fault list shows for them.
enum FaultGroup : uint32_t {
    FAULT_GROUP_EMM = 0x00,
    FAULT_GROUP_CH = 0x10,
    FAULT_GROUP_MECH_CM = 0x11,
    FAULT_GROUP_JOYSTICK = 0x12,
    FAULT_GROUP_MAN_CM = 0x13,
    FAULT_GROUP_PRES_SM = 0x14,
    // Outside the 5-bit group field of the fault message: no report ever reaches it.
    FAULT_GROUP_LOW_OIL = 0x99,
};

constexpr uint32_t FAULT_COLOUR_AMBER = 0xFBE4;
constexpr uint32_t FAULT_COLOUR_RED = 0xF800;
// The row never pops up and never sounds; it is shown only in the fault list.
constexpr uint32_t FAULT_COLOUR_NONE = 0xFEFEFEFE;

enum FaultField : int32_t {
    FAULT_TITLE_1 = 0,
    FAULT_TITLE_2 = 1,
    FAULT_CODE_1 = 2,
    FAULT_CODE_2 = 3,
    FAULT_ACTION_1 = 4,
    FAULT_ACTION_2 = 5,
};

struct FaultRow {
    uint32_t code;     // 1..229 within the group
    uint32_t group;    // FaultGroup
    uint32_t level;    // severity 0..5, carried for the modules' records; the display ignores it
    uint32_t colour;   // FAULT_COLOUR_*
    uint32_t audible;  // 1: a new report starts the alarm cadence
};

constexpr int32_t FAULT_ROW_COUNT = 349;

extern const std::array<FaultRow, FAULT_ROW_COUNT> fault_table;

// The general_texts id of row `row`'s alarm text.
constexpr int32_t fault_text_id(int32_t row) {
    return GENERAL_ALARM_TEXT_FIRST + row;
}

// The row index of (group, code), or -1 when the table has no such fault. Any thread; constant
// time.
int32_t fault_find(uint32_t group, uint32_t code);

// Splits every row's alarm text in `language` into the row's buffers, overwriting the previous
// language. Main thread.
void fault_texts_build(uint32_t language);

// Field `field` of row `row` as last built; "" before the first build and for an index outside
// the table. The pointer stays valid for the whole run; its content changes with the next
// build. Main thread.
const char* fault_text(int32_t row, int32_t field);
