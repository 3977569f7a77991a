// PAGE_FLUID_TANK_SETUP: the chosen tank's fluid type, its volume as the sender reports it
// (edited with plus and minus and sent), the number of calibration levels, and the way on to
// setting the levels. A tank whose capacity is unknown cannot be set up until the page is
// drawn afresh with the capacity known.
#include <cstdint>
#include <cstdio>
#include <cstring>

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

constexpr int32_t kRows = 4;
constexpr int32_t kVolumeRow = 1;
// Compared for exact equality. A minus press stops at 0.0 and a held minus keeps results above
// 1.0, so editing a non-negative volume cannot arrive at this value.
constexpr float kUnknown = -1.0f;
constexpr uint16_t kGrey = 0xC618;
constexpr uint16_t kRed = 0xF800;
constexpr uint32_t kHoldMs = 1000;
constexpr uint32_t kRepeatMs = 500;
constexpr size_t kTextBytes = 128;

enum class Keys { none, browse, browse_select, edit };

struct SetupPage {
    int32_t row = 0;
    bool edit = false;
    // In the display's volume unit; holds the reported capacity while browsing and the operator's
    // figure during an edit.
    float shown_volume = kUnknown;
    // The capacity the sender reported, as it sent it (tenths of a litre), and whether the edit
    // changed the volume since: an edit left as it was sends the reported capacity back as it
    // stands, not as rounded through the display's unit.
    uint32_t reported_tenths = 0;
    bool edited = false;
    bool selectable = true;
    Keys keys = Keys::none;  // installed since the last full draw
    bool drawn = false;
    int32_t drawn_row = -1;
    bool drawn_edit = false;
    // The texts themselves are kept for comparison, so a change of volume, unit, language or level
    // count repaints the rows without having to announce itself.
    char drawn_text[kRows][kTextBytes] = {};
    uint16_t drawn_colour = 0;
};
SetupPage g_setup;

uint8_t fluid_type() {
    return fluid_tank_type(n2k_engine_system_type(), fluid_chosen_tank());
}

// The chosen tank's capacity record, converted to the display's volume unit; invalid when the
// system offers no such tank.
LiveRecord capacity_record() {
    LiveRecord r{};
    const int32_t id = fluid_capacity_id(n2k_engine_system_type(), fluid_chosen_tank());
    if (id >= 0 && live_get(&r, id, 0)) convert_for_display(&r);
    return r;
}

// The capacity as the sender reported it, in litres as the record holds it.
uint32_t reported_tenths() {
    // Read again instead of taken from capacity_record(), whose value has already been converted
    // to the display's unit.
    LiveRecord r{};
    const int32_t id = fluid_capacity_id(n2k_engine_system_type(), fluid_chosen_tank());
    if (id < 0 || !live_get(&r, id, 0)) return 0;
    return fluid_capacity_tenths(live_value_as_float(r));
}

void up() {
    g_setup.row = settings_list_prev(g_setup.row, kRows);
}
void down() {
    g_setup.row = settings_list_next(g_setup.row, kRows);
}
void back() {
    page_back();
}

void select() {
    if (!g_setup.selectable) return;
    switch (g_setup.row) {
        case 1:
            // Only the flag is set here; the next update() sees it and swaps the keys. The flag
            // for changes is cleared with it, so OK pressed straight away returns the reported
            // capacity.
            g_setup.edit = true;
            g_setup.edited = false;
            break;
        case 2:
            // Needs no redraw request: the text of this row changes, and update() notices that.
            fluid_cycle_points(fluid_chosen_tank());
            break;
        case 3:
            page_show(PAGE_FLUID_LEVELS);
            break;
        default:
            break;
    }
}

void change_volume(float volume) {
    // Without this, one plus press on an unknown volume would turn -1.0 into 0.0, which would then
    // pass for a real volume.
    if (g_setup.shown_volume == kUnknown) return;
    // Once set, this stays set for the edit: going from 100 to 101 and back counts as edited. A
    // held minus that leaves the volume alone does not.
    g_setup.edited = g_setup.edited || volume != g_setup.shown_volume;
    g_setup.shown_volume = volume;
}
void plus_press() {
    change_volume(fluid_volume_plus(g_setup.shown_volume, 1.0f));
}
void plus_hold() {
    change_volume(fluid_volume_plus(g_setup.shown_volume, 5.0f));
}
void minus_press() {
    change_volume(fluid_volume_minus_press(g_setup.shown_volume));
}
void minus_hold() {
    change_volume(fluid_volume_minus_hold(g_setup.shown_volume));
}

void send_volume() {
    // A volume that became unknown while edited is not sent: the sender would take it as 0.
    if (g_setup.shown_volume != kUnknown) {
        // With US gallons, a reported 4442 tenths shows as 117.3, which would convert back to
        // 4440; the unedited path avoids that loss.
        const uint32_t tenths =
            g_setup.edited ? fluid_capacity_to_sender(g_setup.shown_volume, fluid_unit_volume())
                           : g_setup.reported_tenths;
        // Both level codes are FLUID_CODE_NONE because only the type and capacity are being set;
        // real level codes are sent from the levels page.
        fluid_send(static_cast<uint32_t>(fluid_chosen_tank()), fluid_type(), FLUID_CODE_NONE,
                   FLUID_CODE_NONE, tenths);
    }
    // With the edit closed, the next update() reloads the volume from the live record, so the page
    // shows what the sender reports and not what was typed.
    g_setup.edit = false;
    page_request_redraw();
}

void close_edit() {
    // The typed figure needs no undoing: once the flag is down, update() overwrites it with the
    // reported volume, or with unknown if there is none.
    g_setup.edit = false;
    page_request_redraw();
}

// Each branch sets images and release handlers for all five keys, so nothing from the previous set
// stays active under a new image.
void set_keys(Keys keys) {
    if (keys == Keys::edit) {
        key_bar_set_images(1, gfx_img_key_plus, gfx_img_key_plus_pressed);
        key_bar_on_release(1, plus_press);
        key_bar_on_hold(1, plus_hold, kHoldMs, kRepeatMs);
        key_bar_set_images(2, gfx_img_key_minus, gfx_img_key_minus_pressed);
        key_bar_on_release(2, minus_press);
        key_bar_on_hold(2, minus_hold, kHoldMs, kRepeatMs);
        key_bar_set_images(3, gfx_img_key_ok, gfx_img_key_ok_pressed);
        key_bar_on_release(3, send_volume);
        key_bar_set_images(4, gfx_img_key_blank, gfx_img_key_blank_pressed);
        key_bar_on_release(4, nullptr);
        key_bar_set_images(5, gfx_img_key_close, gfx_img_key_close_pressed);
        key_bar_on_release(5, close_edit);
    } else {
        key_bar_set_images(1, gfx_img_key_up, gfx_img_key_up_pressed);
        key_bar_on_release(1, up);
        // The repeat handlers belong to the edit alone; they are taken off here so that holding up
        // or down while browsing does not change the volume.
        key_bar_on_hold(1, nullptr, 0, 0);
        key_bar_set_images(2, gfx_img_key_down, gfx_img_key_down_pressed);
        key_bar_on_release(2, down);
        key_bar_on_hold(2, nullptr, 0, 0);
        key_bar_set_images(3, gfx_img_key_blank, gfx_img_key_blank_pressed);
        key_bar_on_release(3, nullptr);
        if (keys == Keys::browse_select) {
            key_bar_set_images(4, gfx_img_key_right, gfx_img_key_right_pressed);
            key_bar_on_release(4, select);
        } else {
            key_bar_set_images(4, gfx_img_key_blank, gfx_img_key_blank_pressed);
            key_bar_on_release(4, nullptr);
        }
        key_bar_set_images(5, gfx_img_key_back, gfx_img_key_back_pressed);
        key_bar_on_release(5, back);
    }
    // Remembered so that update() installs a set only when it differs, not on every pass.
    g_setup.keys = keys;
}

void row_text(int32_t row, char* out, size_t size) {
    const char* join = " - ";
    switch (row) {
        case 0:
            std::snprintf(
                out, size, "%s%s%s", localized_text(TextTable::general, 6), join,
                localized_text(TextTable::general, fluid_type() == FLUID_TYPE_OIL ? 7 : 8));
            break;
        case 1: {
            const char* label = localized_text(TextTable::general, 9);
            if (g_setup.shown_volume == kUnknown) {
                std::snprintf(out, size, "%s%s%s", label, join,
                              localized_text(TextTable::general, 20));
            } else {
                // Both gallon units share text 11, so the label does not tell US from imperial;
                // the conversion still does.
                const int32_t unit = fluid_unit_volume() == 0 ? 10 : 11;
                std::snprintf(out, size, "%s%s%.1f %s", label, join,
                              static_cast<double>(g_setup.shown_volume),
                              localized_text(TextTable::general, unit));
            }
            break;
        }
        case 2: {
            const int32_t points = fluid_points(fluid_chosen_tank());
            // The text ids follow the level counts in order: 2 levels use text 3, 3 use text 4 and
            // 5 use text 5.
            const int32_t id = points == 5 ? 5 : points == 3 ? 4 : 3;
            std::snprintf(out, size, "%s%s%s", localized_text(TextTable::general, 2), join,
                          localized_text(TextTable::general, id));
            break;
        }
        default:
            std::snprintf(out, size, "%s", localized_text(TextTable::general, 1));
            break;
    }
}

void draw() {
    common_gauge_keys();
    settings_frame_draw(localized_text(TextTable::general, 0));
    fault_add_sound_monitor();
    g_setup.selectable = true;
    // The shared gauge keys were just put on the bar; update() never asks for none, so this value
    // makes it install the page's own set.
    g_setup.keys = Keys::none;
    g_setup.drawn = false;
}

void update() {
    SetupPage& p = g_setup;
    const LiveRecord capacity = capacity_record();
    if (!live_is_valid(capacity)) {
        // Stays false for later updates even if the capacity returns, because only draw() sets it
        // again; select() checks it too.
        p.selectable = false;
        p.shown_volume = kUnknown;
    } else if (!p.edit) {
        p.shown_volume = live_value_as_float(capacity);
        p.reported_tenths = reported_tenths();
    }

    // Row 0 only informs, so it gets no select key. The edit set has no up or down, which keeps
    // the selection on the volume row until OK or close.
    const Keys keys = p.edit && p.row == kVolumeRow ? Keys::edit
                      : p.row != 0 && p.selectable  ? Keys::browse_select
                                                    : Keys::browse;
    if (keys != p.keys) set_keys(keys);

    char text[kRows][kTextBytes];
    for (int32_t row = 0; row < kRows; ++row)
        row_text(row, text[row], kTextBytes);
    const uint16_t colour = p.shown_volume != kUnknown ? LIST_TEXT : kGrey;
    bool same =
        p.drawn && p.drawn_row == p.row && p.drawn_edit == p.edit && p.drawn_colour == colour;
    // Stops at the first differing text; a single difference repaints all four rows.
    for (int32_t row = 0; row < kRows && same; ++row)
        same = std::strcmp(text[row], p.drawn_text[row]) == 0;
    if (same) return;

    const int32_t top = list_top(kRows);
    for (int32_t row = 0; row < kRows; ++row) {
        if (row == p.row) continue;
        settings_list_row_colours(top, row, text[row], LIST_BAND, colour);
    }
    // Editing comes first, so the volume row stays red even if its volume becomes unknown during
    // the edit.
    const uint16_t highlighted = p.edit && p.row == kVolumeRow ? kRed
                                 : p.shown_volume == kUnknown  ? kGrey
                                                               : LIST_TEXT_SELECTED;
    settings_list_row_colours(top, p.row, text[p.row], LIST_HIGHLIGHT, highlighted);

    p.drawn = true;
    p.drawn_row = p.row;
    p.drawn_edit = p.edit;
    p.drawn_colour = colour;
    for (int32_t row = 0; row < kRows; ++row)
        std::memcpy(p.drawn_text[row], text[row], kTextBytes);
}

// An edit not sent does not outlive the page: coming back shows the reported volume.
void leave() {
    // The chosen tank and its level count are kept elsewhere and survive this; only the row and
    // the edit are dropped.
    g_setup.row = 0;
    g_setup.edit = false;
}

}  // namespace

// In the display's unit, and -1.0 while the capacity is unknown.
float fluid_setup_volume() {
    return g_setup.shown_volume;
}

bool fluid_setup_editing() {
    return g_setup.edit;
}

const page_record fluid_tank_setup_page = {
    .id = PAGE_FLUID_TANK_SETUP,
    .on_draw = draw,
    .on_update = update,
    .on_exit = leave,
};
