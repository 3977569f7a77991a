// PAGE_MODE_SELECT: hand or foot throttle, trim assist, winterization and the power steering
// assist level, each as its unit last reported it. A select sends one command; the row changes
// when the unit's next status message says so.
#include <cstdint>
#include <cstring>

#include "n2k/n2k.h"
#include "storage/settings.h"
#include "ui/faults/fault_display.h"
#include "ui/page.h"
#include "ui/settings/mode_rows.h"
#include "ui/settings/settings_list.h"
#include "ui/settings/settings_menus.h"
#include "ui/texts/texts.h"
#include "ui/widgets/list_widget.h"
#include "ui/widgets/settings_frame.h"

namespace {

constexpr int32_t kMaxRows = 4;
constexpr int32_t kSingleRow = 2;  // the position the winterization row takes on its own
constexpr size_t kRowBytes = 256;

struct ModeSelectPage {
    ModeRows rows;
    // What the screen shows, so that a frame draws only what changed.
    bool drawn = false;
    int32_t drawn_selected = -1;
    char drawn_text[kMaxRows][kRowBytes] = {};
};
ModeSelectPage g_mode;

bool single_row() {
    return mode_single_row_form(n2k_engine_system_type(), settings_engine_position());
}

void up() {
    g_mode.rows.selected = settings_list_prev(g_mode.rows.selected, g_mode.rows.count);
}
void down() {
    g_mode.rows.selected = settings_list_next(g_mode.rows.selected, g_mode.rows.count);
}

void select() {
    if (single_row()) {
        n2k_send_winterization();
        return;
    }
    const ModeRows& rows = g_mode.rows;
    const uint32_t instance = rows.steering_instance;
    const ModeAction action =
        mode_select_action(rows, mode_row_item(rows, rows.selected), n2k_throttle_message_kind(),
                           settings_steering_assist(instance));
    mode_send(action);
}

void draw() {
    // Only the port (or only) display steps through the rows; the others offer winterization.
    if (settings_engine_position() == 0) {
        settings_list_keys(up, select, down, page_back);
    } else {
        settings_list_keys(nullptr, select, nullptr, page_back);
    }
    settings_frame_draw(localized_text(TextTable::general, 430));
    fault_add_sound_monitor();
    g_mode.drawn = false;
}

// The rows share one size, chosen from the widest text any of them can show: a long one set
// smaller alone looked out of place among them, and a size following the state words made every
// row change size as the power steering assist went from "Medium" to "Maximum".
int32_t rows_size() {
    static ModeRowTexts every;
    mode_every_row_text(&every);
    const char* texts[MODE_ROW_TEXTS_MAX];
    for (int32_t j = 0; j < every.count; ++j)
        texts[j] = every.text[j];
    return settings_list_text_size(texts, every.count);
}

void draw_row(int32_t top, int32_t position, const char* text, bool highlighted, int32_t size = 0) {
    settings_list_row(top, position, text, highlighted, LIST_TEXT, size);
    char* drawn = g_mode.drawn_text[position];
    const size_t n = strnlen(text, kRowBytes - 1);
    std::memcpy(drawn, text, n);
    drawn[n] = '\0';
}

void update_single_row() {
    ModeRows& rows = g_mode.rows;
    rows.selected = kSingleRow;
    if (g_mode.drawn) return;
    char text[kRowBytes];
    mode_row_text(rows, MODE_ITEM_WINTERIZATION, text, sizeof text);
    draw_row(list_top(kMaxRows), kSingleRow, text, true);
    g_mode.drawn = true;
}

void update() {
    if (single_row()) {
        update_single_row();
        return;
    }
    ModeRows& rows = g_mode.rows;
    ModeInputs in{};
    mode_inputs_read(&in);
    if (mode_rows_evaluate(&rows, in)) {
        page_request_redraw();
        return;  // drawn afresh, with the list top of the new row count, next frame
    }
    if (rows.steering_present && mode_steering_shows_off(rows) &&
        settings_steering_assist(rows.steering_instance) != 0)
        settings_set_steering_assist(rows.steering_instance, 0);

    char text[kMaxRows][kRowBytes];
    bool same = g_mode.drawn && g_mode.drawn_selected == rows.selected;
    for (int32_t j = 0; j < rows.count; ++j) {
        mode_row_text(rows, mode_row_item(rows, j), text[j], kRowBytes);
        same = same && std::strcmp(text[j], g_mode.drawn_text[j]) == 0;
    }
    if (same) return;
    const int32_t size = rows_size();
    const int32_t top = list_top(rows.count);
    for (int32_t j = 0; j < rows.count; ++j)
        draw_row(top, j, text[j], j == rows.selected, size);
    g_mode.drawn = true;
    g_mode.drawn_selected = rows.selected;
}

}  // namespace

const page_record mode_select_page = {
    .id = PAGE_MODE_SELECT,
    .on_draw = draw,
    .on_update = update,
};
