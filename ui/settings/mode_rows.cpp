/*
 * Turns live reports from the engine and steering units into the rows of the mode page, and a
 * select on a row into a bus command. The caller copies the records, evaluates them into a
 * ModeRows that it keeps between calls, and then asks for texts and actions from that state.
 * Evaluation compares the new reports with what the ModeRows remembers, so the same object has to
 * be passed each time for added and removed rows to be noticed. Choosing an action is separate
 * from sending it, so the choice has no side effects.
 */
#include "ui/settings/mode_rows.h"

#include <cstdio>

#include "n2k/n2k.h"
#include "ui/texts/texts.h"

namespace {

constexpr int32_t kThrottleSelect = 421;
constexpr int32_t kTrimAssist = 422;
constexpr int32_t kWinterization = 423;
constexpr int32_t kPowerSteering = 424;
constexpr int32_t kHand = 425;
constexpr int32_t kFoot = 426;
constexpr int32_t kMinimum = 427;
constexpr int32_t kMedium = 428;
constexpr int32_t kMaximum = 429;
constexpr int32_t kMenuOff = 49;
constexpr int32_t kMenuOn = 50;
constexpr int32_t kMenuNotAvailable = 66;

// Reports are written as floats; the rows compare them as whole numbers.
int32_t as_int(const LiveRecord& r, int32_t otherwise) {
    // The cast drops any fraction; a record that is not valid gives the caller's fallback instead.
    return live_is_valid(r) ? static_cast<int32_t>(live_value_as_float(r)) : otherwise;
}

uint32_t as_unsigned(const LiveRecord& r, uint32_t otherwise) {
    return live_is_valid(r) ? static_cast<uint32_t>(live_value_as_float(r)) : otherwise;
}

const char* general(int32_t id) {
    return localized_text(TextTable::general, id);
}

const char* menu(int32_t id) {
    return localized_text(TextTable::menu, id);
}

int32_t recount(const ModeRows& rows) {
    // Trim assist and winterization are always listed, so the count starts at 2.
    return 2 + (rows.throttle_present ? 1 : 0) + (rows.steering_present ? 1 : 0);
}

// A valid report, whatever its value, can bring the row in, and losing the report removes it; the
// value itself only says whether the throttle can be selected. Work is done only when the value
// differs from the last one, so repeated equal reports leave the user's selection alone. The
// initial 5 makes a first report of 0 or 1 count as a difference.
bool evaluate_throttle(ModeRows* rows, const ModeInputs& in) {
    bool changed = false;
    if (live_is_valid(in.foot_throttle_present)) {
        rows->throttle_available = as_int(in.foot_throttle_present, 0);
        if (rows->throttle_available != rows->last_throttle_available) {
            // Only a row that was missing asks for a redraw; a value change on a row already shown
            // just moves the selection to the top.
            changed = !rows->throttle_present;
            rows->throttle_present = true;
            rows->selected = 0;
        }
    } else {
        rows->throttle_available = 0;
        if (rows->last_throttle_available != 0) {
            changed = rows->throttle_present;
            rows->throttle_present = false;
            // Without the throttle row, position 1 maps to item 2 in mode_row_item.
            rows->selected = 1;  // the winterization row
        }
    }
    // This has to run before evaluate_steering, which adjusts the count by one from here. It uses
    // the steering flag of the previous evaluation.
    rows->count = recount(*rows);
    rows->last_throttle_available = rows->throttle_available;
    return changed;
}

bool evaluate_steering(ModeRows* rows, const ModeInputs& in) {
    const LiveRecord* used = &in.flag_a[0];
    // Instance 0 is used unless its flag is missing or 1; then instance 1 is taken if its flag is
    // 0. With flags 1 and 0, instance 1 is used. When neither test holds, the flag of instance 0
    // decides and the stored instance number stays as it was.
    if (live_is_valid(in.flag_a[0]) && live_value_as_float(in.flag_a[0]) != 1.0f) {
        rows->steering_instance = 0;
    } else if (live_is_valid(in.flag_a[1]) && live_value_as_float(in.flag_a[1]) == 0.0f) {
        rows->steering_instance = 1;
        used = &in.flag_a[1];
    }

    bool present = rows->steering_present;
    if (!live_is_valid(*used)) {
        present = false;
    } else {
        const uint32_t assist_flag = as_unsigned(*used, 0);
        // Flag 1 makes the row depend on the alternative level record: present with it, absent
        // without it. Flag 0 is enough by itself, and any other value leaves the row as it is.
        if (assist_flag == 1) {
            if (live_is_valid(in.assist_level_alt)) {
                rows->assist_alt = 1;
                rows->assist_level = as_unsigned(in.assist_level_alt, 0);
            } else {
                rows->assist_alt = 0;
            }
        }
        if (assist_flag == 0) present = true;
        if (assist_flag == 1) present = rows->assist_alt == 1;
    }

    bool changed = false;
    if (present && !rows->steering_present) {
        rows->steering_present = true;
        rows->count += 1;
        // Count and selection move together, so the selection stays below the count.
        rows->selected += 1;
        changed = true;
    } else if (!present && rows->steering_present) {
        rows->steering_present = false;
        rows->count -= 1;
        // With three rows and the last one selected, 2 becomes 1, which is the last of the two
        // rows left. Position 0 stays, since it must not go negative.
        if (rows->selected != 0) rows->selected -= 1;
        changed = true;
    }

    // The instance indexes two-element arrays, so anything above 1 falls back to 0.
    const uint32_t s = rows->steering_instance < 2 ? rows->steering_instance : 0;
    rows->assist_off = as_unsigned(in.flag_b[s], 1);
    // With the alternative record in use, the level was already taken from it above and must not
    // be overwritten.
    if (rows->assist_alt == 0) rows->assist_level = as_unsigned(in.assist_level[s], 1);
    return changed;
}

}  // namespace

void mode_inputs_read(ModeInputs* out) {
    // All records are copied under one lock, so that one evaluation sees a matching set of
    // reports.
    live_lock();
    live_get(&out->foot_throttle_present, LIVE_FOOT_THROTTLE_PRESENT, 0);
    live_get(&out->foot_throttle_selected, LIVE_FOOT_THROTTLE_SELECTED, 0);
    live_get(&out->steering_present, LIVE_STEERING_PRESENT, 0);
    live_get(&out->trim_assist_off, LIVE_TRIM_ASSIST_OFF, 0);
    for (int32_t s = 0; s < 2; ++s) {
        live_get(&out->flag_a[s], LIVE_STEERING_FLAG_A, s);
        live_get(&out->flag_b[s], LIVE_STEERING_FLAG_B, s);
        live_get(&out->assist_level[s], LIVE_ASSIST_LEVEL, s);
    }
    live_get(&out->assist_level_alt, LIVE_ASSIST_LEVEL_ALT, 0);
    live_unlock();
}

bool mode_single_row_form(uint8_t engine_system_type, uint8_t engine_position) {
    // Type 2 at position 0 is the one combination that gets the full list.
    return engine_system_type != 2 || engine_position != 0;
}

bool mode_rows_evaluate(ModeRows* rows, const ModeInputs& in) {
    bool changed = evaluate_throttle(rows, in);
    rows->foot_selected = as_int(in.foot_throttle_selected, 0);
    // Without a report the fallback 1 marks trim assist as not available, and the next fallback
    // shows it as off.
    rows->trim_assist_na = as_unsigned(in.steering_present, 1);
    rows->trim_assist_off = as_unsigned(in.trim_assist_off, 1);
    // The call stands left of the || so that it runs even when the throttle row has already
    // changed; the other way round, short-circuiting would skip the steering update.
    changed = evaluate_steering(rows, in) || changed;
    return changed;
}

int32_t mode_row_item(const ModeRows& rows, int32_t position) {
    // Without the throttle row the items move up by one, so position 0 shows trim assist.
    return rows.throttle_present ? position : position + 1;
}

bool mode_steering_shows_off(const ModeRows& rows) {
    // This matches the branch in mode_row_text that writes "Off": the alternative record in use
    // wins over assist_off, and an assist_off above 1 is not "Off" either.
    return !(rows.assist_off == 0 || rows.assist_alt == 1) && rows.assist_off == 1;
}

void mode_row_text(const ModeRows& rows, int32_t item, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    switch (item) {
        case MODE_ITEM_THROTTLE: {
            // An unavailable throttle reads as hand, whatever selection was last reported.
            const bool foot = rows.throttle_available != 0 && rows.foot_selected != 0;
            const bool na = rows.throttle_available == 0;
            std::snprintf(out, size, "%s%s%s%s", general(kThrottleSelect),
                          general(foot ? kFoot : kHand), na ? " " : "",
                          na ? menu(kMenuNotAvailable) : "");
            break;
        }
        case MODE_ITEM_TRIM_ASSIST: {
            const bool na = rows.trim_assist_na == 1;
            // Not available forces the word to off, so the row cannot read on and not available
            // together.
            const bool off = na || rows.trim_assist_off != 0;
            std::snprintf(out, size, "%s%s%s%s", general(kTrimAssist),
                          menu(off ? kMenuOff : kMenuOn), na ? " " : "",
                          na ? menu(kMenuNotAvailable) : "");
            break;
        }
        case MODE_ITEM_WINTERIZATION:
            std::snprintf(out, size, "%s", general(kWinterization));
            break;
        case MODE_ITEM_STEERING: {
            const char* state = "";
            if (rows.assist_off == 0 || rows.assist_alt == 1) {
                // These are reported levels: 0 minimum, 1 maximum, 2 medium. They are numbered
                // differently from the stored states in mode_next_assist_level. Any other level
                // leaves the state word empty.
                if (rows.assist_level == 0) state = general(kMinimum);
                if (rows.assist_level == 1) state = general(kMaximum);
                if (rows.assist_level == 2) state = general(kMedium);
            } else if (rows.assist_off == 1) {
                state = menu(kMenuOff);
            }
            std::snprintf(out, size, "%s%s", general(kPowerSteering), state);
            break;
        }
        default:
            break;
    }
}

void mode_every_row_text(ModeRowTexts* out) {
    out->count = 0;
    const auto add = [out](const ModeRows& rows, int32_t item) {
        // The loops below add 8 + 1 + 4 + 1 = 14 texts, within the 24 slots; new states have to
        // stay within that or are dropped here.
        if (out->count >= MODE_ROW_TEXTS_MAX) return;
        mode_row_text(rows, item, out->text[out->count++], MODE_ROW_TEXT_BYTES);
    };
    for (int32_t state = 0; state < 4; ++state) {
        ModeRows rows;
        // Bit 0 of the state is availability and bit 1 the selection, so state 3 is an available
        // throttle set to foot. The same bits serve trim assist below.
        rows.throttle_available = state & 1;
        rows.foot_selected = state >> 1;
        add(rows, MODE_ITEM_THROTTLE);
        rows.trim_assist_na = static_cast<uint32_t>(state & 1);
        rows.trim_assist_off = static_cast<uint32_t>(state >> 1);
        add(rows, MODE_ITEM_TRIM_ASSIST);
    }
    add(ModeRows{}, MODE_ITEM_WINTERIZATION);
    for (uint32_t level = 0; level <= 3; ++level) {
        ModeRows rows;
        rows.assist_off = 0;
        rows.assist_level = level;  // 3: a level with no word
        add(rows, MODE_ITEM_STEERING);
    }
    ModeRows off;
    off.assist_off = 1;
    add(off, MODE_ITEM_STEERING);
}

uint32_t mode_next_assist_level(uint8_t stored_assist) {
    switch (stored_assist) {
        case 1:  // maximum: next minimum
            return 3;
        case 2:  // medium: next maximum
            return 1;
        case 3:  // minimum: next medium
            return 2;
        default:
            return 0;
    }
}

ModeAction mode_select_action(const ModeRows& rows, int32_t item, uint32_t throttle_kind,
                              uint8_t stored_assist) {
    switch (item) {
        case MODE_ITEM_THROTTLE:
            // Only exactly 1 allows a command, and breaking out leads to the none action at the
            // end.
            if (rows.throttle_available != 1) break;
            return {throttle_kind == 0 ? ModeCommand::throttle_select_a
                                       : ModeCommand::throttle_select_b,
                    rows.foot_selected == 0 ? 1u : 0u};
        case MODE_ITEM_TRIM_ASSIST:
            if (rows.trim_assist_na != 0) break;
            // The command carries the opposite of the reported off value: reported 0 sends 1,
            // anything else sends 0.
            return {ModeCommand::trim_assist, rows.trim_assist_off == 0 ? 1u : 0u};
        case MODE_ITEM_WINTERIZATION:
            return {ModeCommand::winterization, 0};
        case MODE_ITEM_STEERING: {
            // The step starts from the stored state, not from the level the row shows; stored 2
            // asks for 1.
            const uint32_t level = mode_next_assist_level(stored_assist);
            if (level == 0) break;
            return {
                rows.assist_alt == 0 ? ModeCommand::assist_level : ModeCommand::assist_level_alt,
                level};
        }
        default:
            break;
    }
    return {ModeCommand::none, 0};
}

bool mode_send(const ModeAction& action) {
    // The throttle and trim commands take the value narrowed to 16 bits, while the assist commands
    // get it in full and winterization ignores it.
    const auto value = static_cast<uint16_t>(action.value);
    switch (action.command) {
        case ModeCommand::throttle_select_a:
            return n2k_cmd_throttle_select_a(value);
        case ModeCommand::throttle_select_b:
            return n2k_cmd_throttle_select_b(value);
        case ModeCommand::trim_assist:
            return n2k_cmd_trim_assist(value);
        case ModeCommand::winterization:
            return n2k_send_winterization();
        case ModeCommand::assist_level:
            return n2k_cmd_assist_level(action.value);
        case ModeCommand::assist_level_alt:
            return n2k_cmd_assist_level_alt(action.value);
        case ModeCommand::none:
            break;
    }
    return false;
}
