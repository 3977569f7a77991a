// The rows of the mode-selection page: which of the four modes are offered, what state each
// shows, and which command a select sends. Kept apart from the page so that the layout rules
// can be driven from copies of live records. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "live/live.h"

// Items in the order the page lists them; a row position shows an item by mode_row_item.
enum ModeItem : int32_t {
    MODE_ITEM_THROTTLE = 0,
    MODE_ITEM_TRIM_ASSIST = 1,
    MODE_ITEM_WINTERIZATION = 2,
    MODE_ITEM_STEERING = 3,
};

// What the engine and steering modules last reported, and the row layout derived from it. The
// start values lay the throttle row out again on the first evaluation (last_throttle 5).
struct ModeRows {
    int32_t throttle_available = 0;
    int32_t last_throttle_available = 5;
    int32_t foot_selected = 0;
    uint32_t trim_assist_na = 1;
    uint32_t trim_assist_off = 1;
    uint32_t steering_instance = 0;
    uint32_t assist_alt = 0;
    uint32_t assist_level = 1;
    uint32_t assist_off = 1;
    bool throttle_present = true;
    bool steering_present = true;
    int32_t count = 4;     // rows shown, 2..4
    int32_t selected = 0;  // row position, 0..count - 1
};

// Copies of the live records the rows follow (instance 0 unless an array holds 0 and 1).
struct ModeInputs {
    LiveRecord foot_throttle_present;
    LiveRecord foot_throttle_selected;
    LiveRecord steering_present;
    LiveRecord trim_assist_off;
    LiveRecord flag_a[2];
    LiveRecord flag_b[2];
    LiveRecord assist_level[2];
    LiveRecord assist_level_alt;
};

void mode_inputs_read(ModeInputs* out);

// The page shows only the winterization row unless this display is the port (or only) display
// of a second-generation engine system.
bool mode_single_row_form(uint8_t engine_system_type, uint8_t engine_position);

// One evaluation of the rows from the reports; true when a row came or went, so that the page
// is drawn again.
bool mode_rows_evaluate(ModeRows* rows, const ModeInputs& in);

// The item row position `position` shows.
int32_t mode_row_item(const ModeRows& rows, int32_t position);

// The row text of an item in the current language.
void mode_row_text(const ModeRows& rows, int32_t item, char* out, size_t size);
// Every text a row can show in the current language, whatever the units report: each item in
// each of its states. The page sets its rows in one size chosen from these, so that a row does
// not change size as a state word changes.
constexpr int32_t MODE_ROW_TEXTS_MAX = 24;
constexpr size_t MODE_ROW_TEXT_BYTES = 160;
struct ModeRowTexts {
    int32_t count;
    char text[MODE_ROW_TEXTS_MAX][MODE_ROW_TEXT_BYTES];
};
void mode_every_row_text(ModeRowTexts* out);

// True when the power steering row reads "Off": the stored assist of that instance is then
// forgotten, so that a select sends nothing.
bool mode_steering_shows_off(const ModeRows& rows);

enum class ModeCommand {
    none,
    throttle_select_a,
    throttle_select_b,
    trim_assist,
    winterization,
    assist_level,
    assist_level_alt,
};
struct ModeAction {
    ModeCommand command;
    uint32_t value;
};

// The assist level a select asks for, from the stored state of the instance: each press steps
// minimum -> medium -> maximum -> minimum. 0 (nothing to send) for an unknown state.
uint32_t mode_next_assist_level(uint8_t stored_assist);

// What a select on an item sends. throttle_kind: 0 after 65287 messages, 1 after 65288.
ModeAction mode_select_action(const ModeRows& rows, int32_t item, uint32_t throttle_kind,
                              uint8_t stored_assist);
// Sends the action through the transmit functions; false when nothing was sent.
bool mode_send(const ModeAction& action);
