// PAGE_UNITS: the four unit systems; select applies the preset and returns to the menu.
#include <cstdint>

#include "storage/settings.h"
#include "ui/page.h"
#include "ui/settings/settings_list.h"
#include "ui/settings/settings_menus.h"
#include "ui/texts/texts.h"
#include "ui/widgets/list_widget.h"
#include "ui/widgets/settings_frame.h"

namespace {

constexpr int32_t kRows = 4;
constexpr int32_t kSystemNames[kRows] = {417, 418, 419, 420};  // U.S., Metric, Imperial, Nautical

struct UnitsPage {
    int32_t highlighted = 0;
    int32_t drawn = -1;  // the highlight the rows show, -1 after a full draw
};
UnitsPage g_units;

void up() {
    g_units.highlighted = settings_list_prev(g_units.highlighted, kRows);
}
void down() {
    g_units.highlighted = settings_list_next(g_units.highlighted, kRows);
}
void select() {
    // Stores the units, writes the record out and goes back to the menu.
    settings_apply_unit_system(static_cast<uint32_t>(g_units.highlighted));
}

void enter() {
    const uint8_t system = settings_unit_system();
    g_units.highlighted = system < kRows ? system : 0;
}

void draw() {
    settings_list_keys(up, select, down, page_back);
    settings_frame_draw(localized_text(TextTable::menu, 26));
    g_units.drawn = -1;
}

void update() {
    if (g_units.drawn == g_units.highlighted) return;
    const int32_t top = list_top(kRows);
    for (int32_t row = 0; row < kRows; ++row) {
        settings_list_row(top, row, localized_text(TextTable::general, kSystemNames[row]),
                          row == g_units.highlighted, LIST_TEXT);
    }
    g_units.drawn = g_units.highlighted;
}

}  // namespace

const page_record units_page = {
    .id = PAGE_UNITS,
    .on_enter = enter,
    .on_draw = draw,
    .on_update = update,
};
