// PAGE_FLUID_LEVELS: one row per calibration level of the chosen tank. With the tank filled to
// a level, select and confirm tell its sender to take its present reading as that level; the
// row then turns green for the rest of the run.
#include <cstdint>

#include "gfx/bitmaps.h"
#include "live/live.h"
#include "n2k/n2k.h"
#include "storage/settings.h"
#include "ui/calibration/calibration_pages.h"
#include "ui/calibration/fluid_tanks.h"
#include "ui/faults/fault_display.h"
#include "ui/gauges/gauge_keys.h"
#include "ui/page.h"
#include "ui/settings/settings_list.h"
#include "ui/texts/texts.h"
#include "ui/widgets/key_bar.h"
#include "ui/widgets/list_widget.h"
#include "ui/widgets/settings_frame.h"
#include "ui/widgets/value_format.h"

namespace {

constexpr uint16_t kGreen = 0x07E0;
constexpr uint16_t kRed = 0xF800;

struct LevelsPage {
    int32_t row = 0;
    int32_t rows = 2;
    bool confirm = false;
    bool confirm_keys = false;  // installed since the last full draw
    // The row whose level just went out to no one: it says so until the next key.
    int32_t unanswered = -1;
    bool drawn = false;
    int32_t drawn_row = -1;
    bool drawn_confirm = false;
    int32_t drawn_unanswered = -1;
};
LevelsPage g_levels;

void up() {
    g_levels.row = settings_list_prev(g_levels.row, g_levels.rows);
    g_levels.unanswered = -1;
}
void down() {
    g_levels.row = settings_list_next(g_levels.row, g_levels.rows);
    g_levels.unanswered = -1;
}
void ask() {
    g_levels.confirm = true;
    g_levels.unanswered = -1;
}
void back_or_cancel() {
    g_levels.unanswered = -1;
    if (g_levels.confirm) {
        g_levels.confirm = false;
        page_request_redraw();
        return;
    }
    page_back();
}

void confirm() {
    LevelsPage& p = g_levels;
    const int32_t tank = fluid_chosen_tank();
    const uint8_t system = n2k_engine_system_type();
    const FluidLevelCode code = fluid_level_code(p.rows, p.row);
    // The capacity goes out again as the sender reported it, to the tenth of a litre. A tank
    // whose sender has stopped reporting is not answering: nothing is sent to it, and the row
    // says so instead of turning green.
    LiveRecord capacity{};
    const int32_t id = fluid_capacity_id(system, tank);
    const bool answering = id >= 0 && live_get(&capacity, id, 0) && live_is_valid(capacity);
    const bool sent =
        answering && fluid_send(static_cast<uint32_t>(tank), fluid_tank_type(system, tank), code.a,
                                code.b, fluid_capacity_tenths(live_value_as_float(capacity)));
    p.confirm = false;
    if (sent) {
        fluid_set_level_done(tank, p.row);
    } else {
        p.unanswered = p.row;
    }
    page_request_redraw();
}

void draw() {
    LevelsPage& p = g_levels;
    settings_frame_draw(localized_text(TextTable::general, 0));
    fault_add_sound_monitor();
    const int32_t points = fluid_points(fluid_chosen_tank());
    if (points == 2 || points == 3 || points == 5) p.rows = points;
    if (p.row >= p.rows) p.row = 0;
    common_gauge_keys();
    key_bar_set_images(1, gfx_img_key_up, gfx_img_key_up_pressed);
    key_bar_on_release(1, up);
    key_bar_set_images(2, gfx_img_key_down, gfx_img_key_down_pressed);
    key_bar_on_release(2, down);
    key_bar_set_images(3, gfx_img_key_blank, gfx_img_key_blank_pressed);
    key_bar_set_images(4, gfx_img_key_right, gfx_img_key_right_pressed);
    key_bar_on_release(4, ask);
    key_bar_set_images(5, gfx_img_key_back, gfx_img_key_back_pressed);
    key_bar_on_release(5, back_or_cancel);
    p.confirm_keys = false;
    p.drawn = false;
}

void set_confirm_keys() {
    key_bar_set_images(1, gfx_img_key_ok, gfx_img_key_ok_pressed);
    key_bar_on_release(1, confirm);
    for (int32_t key = 2; key <= 4; ++key) {
        key_bar_set_images(key, gfx_img_key_blank, gfx_img_key_blank_pressed);
        key_bar_on_release(key, nullptr);
    }
    key_bar_set_images(5, gfx_img_key_close, gfx_img_key_close_pressed);
    key_bar_on_release(5, back_or_cancel);
    g_levels.confirm_keys = true;
}

void update() {
    LevelsPage& p = g_levels;
    if (p.confirm && !p.confirm_keys) set_confirm_keys();
    if (p.drawn && p.drawn_row == p.row && p.drawn_confirm == p.confirm &&
        p.drawn_unanswered == p.unanswered)
        return;
    const int32_t tank = fluid_chosen_tank();
    const int32_t top = list_top(p.rows);
    for (int32_t row = 0; row < p.rows; ++row) {
        const bool done = fluid_level_done(tank, row);
        const char* text = localized_text(TextTable::general, fluid_level_text(p.rows, row));
        if (row == p.unanswered) {
            settings_list_row_colours(
                top, row, localized_text(TextTable::display, DISPLAY_TEXT_TANK_NOT_ANSWERING),
                row == p.row ? LIST_HIGHLIGHT : LIST_BAND, kRed);
            continue;
        }
        if (row != p.row) {
            settings_list_row_colours(top, row, text, LIST_BAND, done ? kGreen : LIST_TEXT);
            continue;
        }
        const uint16_t colour = p.confirm ? kRed : done ? kGreen : LIST_TEXT_SELECTED;
        settings_list_row_colours(top, row, text, LIST_HIGHLIGHT, colour);
    }
    p.drawn = true;
    p.drawn_row = p.row;
    p.drawn_confirm = p.confirm;
    p.drawn_unanswered = p.unanswered;
}

// A confirmation left open does not wait for the next visit, where it would stand on row 0.
void leave() {
    g_levels.row = 0;
    g_levels.confirm = false;
    g_levels.unanswered = -1;
}

}  // namespace

const page_record fluid_levels_page = {
    .id = PAGE_FLUID_LEVELS,
    .on_draw = draw,
    .on_update = update,
    .on_exit = leave,
};
