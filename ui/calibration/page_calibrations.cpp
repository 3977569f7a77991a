// PAGE_CALIBRATIONS: fluid tanks, trim and tilt. Trim and tilt need the display's steering
// unit; a first-generation engine system offers the fluid tanks alone.
#include <cstdint>

#include "live/live.h"
#include "n2k/n2k.h"
#include "storage/settings.h"
#include "ui/faults/fault_display.h"
#include "ui/page.h"
#include "ui/settings/menu_rows.h"
#include "ui/settings/settings_list.h"
#include "ui/settings/settings_menus.h"
#include "ui/texts/texts.h"
#include "ui/widgets/list_widget.h"
#include "ui/widgets/settings_frame.h"

namespace {

constexpr int32_t kMaxRows = 3;
constexpr uint16_t kRowGrey = 0xC618;
constexpr int32_t kRowBytes = 256;

struct CalibrationsPage {
    int32_t selected = 0;
    int32_t rows = kMaxRows;  // drops to 1 for good with a first-generation system
    bool trim_tilt_available = false;
    bool drawn = false;  // the rows on screen show the state below
    int32_t drawn_selected = -1;
    int32_t drawn_rows = -1;
    bool drawn_available = false;
};
CalibrationsPage g_calibrations;

bool first_generation() {
    return n2k_engine_system_type() == 1;
}

void up() {
    // The move below counts three rows whatever is on offer, so with a single row it must not run,
    // or the selection could name a hidden row until the next update.
    if (first_generation()) return;
    g_calibrations.selected = settings_list_prev(g_calibrations.selected, kMaxRows);
}
void down() {
    if (first_generation()) return;
    g_calibrations.selected = settings_list_next(g_calibrations.selected, kMaxRows);
}
void select() {
    switch (g_calibrations.selected) {
        case 0:
            if (settings_engine_position() == 0) page_show(PAGE_FLUID_TANKS);
            break;
        case 1:
            // Tests the availability stored by the last update(), the same value the rows were
            // drawn from.
            if (g_calibrations.trim_tilt_available) page_show(PAGE_TRIM_CALIBRATION);
            break;
        case 2:
            if (g_calibrations.trim_tilt_available) page_show(PAGE_TILT_CALIBRATION);
            break;
        default:
            break;
    }
}

void draw() {
    settings_list_keys(up, select, down, page_back);
    settings_frame_draw(localized_text(TextTable::menu, 34));
    fault_add_sound_monitor();
    // The frame has just been redrawn, so the next update() must paint the rows even if nothing in
    // the state changed.
    g_calibrations.drawn = false;
}

void update() {
    CalibrationsPage& c = g_calibrations;
    if (first_generation()) c.rows = 1;
    // Comes after the row count is cut: a selection of 2 left from three rows falls back to 0
    // before it is compared or drawn.
    if (c.selected >= c.rows) c.selected = 0;
    LiveRecord steering{};
    // The result is not looked at; if nothing is written, the zeroed record is what availability
    // is judged by.
    live_get(&steering, LIVE_SRC_STEERING, settings_engine_position());
    c.trim_tilt_available = menus_trim_tilt_available(steering);

    if (c.drawn && c.drawn_selected == c.selected && c.drawn_rows == c.rows &&
        c.drawn_available == c.trim_tilt_available) {
        return;
    }
    // The list top follows the row count; a change of it needs the page drawn afresh.
    if (c.drawn && c.drawn_rows != c.rows) {
        // The drawn state is left as it was, so the request is repeated on each update until
        // draw() clears the flag; the following update then paints with the new top.
        page_request_redraw();
        return;
    }
    const int32_t top = list_top(c.rows);
    char text[kRowBytes];
    for (int32_t row = 0; row < c.rows; ++row) {
        menus_calibration_row(row, c.trim_tilt_available, text, sizeof text);
        settings_list_row(top, row, text, row == c.selected, kRowGrey);
    }
    c.drawn = true;
    c.drawn_selected = c.selected;
    c.drawn_rows = c.rows;
    c.drawn_available = c.trim_tilt_available;
}

}  // namespace

const page_record calibrations_page = {
    .id = PAGE_CALIBRATIONS,
    .on_draw = draw,
    .on_update = update,
};
