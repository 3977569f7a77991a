// PAGE_FLUID_TANKS: the tanks whose senders reported a capacity, one row each, six at a time.
// Choosing one opens its set-up page.
#include <algorithm>
#include <cstdint>

#include "gfx/bitmaps.h"
#include "gfx/canvas.h"
#include "gfx/text.h"
#include "live/live.h"
#include "n2k/n2k.h"
#include "ui/brightness_overlay.h"
#include "ui/calibration_pages.h"
#include "ui/fault_display.h"
#include "ui/fluid_tanks.h"
#include "ui/gauge_keys.h"
#include "ui/key_bar.h"
#include "ui/layout_px.h"
#include "ui/list_widget.h"
#include "ui/page.h"
#include "ui/settings_frame.h"
#include "ui/text_style.h"
#include "ui/texts.h"

namespace {

// The no-tank panel and its message.
constexpr int32_t kPanelObject = 61;
// Separate objects, so that draw_rows can remove the panel and its message by id.
constexpr int32_t kMessageObject = 62;
constexpr uint16_t kGrey = 0xC618;

// The list and its selection survive a full draw; draw clears only keys_set and drawn, so that the
// next update installs the keys and paints again.
struct TanksPage {
    FluidTankList list;
    bool keys_set = false;  // since the last full draw
    bool keys_with_tanks = false;
    bool drawn = false;
    int32_t drawn_selected = -1;
    int32_t drawn_scroll = -1;
    int32_t drawn_count = -1;
};
TanksPage g_tanks;

// Changes only the list; update repaints when the selection or scroll differs from what was drawn.
void previous() {
    fluid_list_previous(&g_tanks.list);
}
void next() {
    fluid_list_next(&g_tanks.list);
}
// The tank is set before the page is shown because the set-up page reads the chosen tank. The list
// is left as it is, so the selection is still there on return.
void choose() {
    fluid_set_chosen_tank(g_tanks.list.selected);
    page_show(PAGE_FLUID_TANK_SETUP);
}
// The reset is tied to this key and not to leaving the page: choose also leaves it, and there the
// chosen tank and the list must be kept.
void back() {
    fluid_set_chosen_tank(0);
    fluid_list_leave(&g_tanks.list);
    page_back();
}

void set_keys(bool with_tanks) {
    key_bar_set_images(1, gfx_img_key_blank, gfx_img_key_blank_pressed);
    if (with_tanks) {
        key_bar_set_images(2, gfx_img_key_up, gfx_img_key_up_pressed);
        key_bar_on_release(2, previous);
        key_bar_set_images(3, gfx_img_key_right, gfx_img_key_right_pressed);
        key_bar_on_release(3, choose);
        key_bar_set_images(4, gfx_img_key_down, gfx_img_key_down_pressed);
        key_bar_on_release(4, next);
        key_bar_set_images(5, gfx_img_key_back, gfx_img_key_back_pressed);
        key_bar_on_release(5, back);
    } else {
        // Key 5 keeps the brightness overlay and the held settings menu; back is key 4.
        key_bar_set_images(2, gfx_img_key_blank, gfx_img_key_blank_pressed);
        key_bar_on_release(2, nullptr);
        key_bar_set_images(3, gfx_img_key_blank, gfx_img_key_blank_pressed);
        key_bar_on_release(3, nullptr);
        key_bar_set_images(4, gfx_img_key_back, gfx_img_key_back_pressed);
        key_bar_on_release(4, back);
        key_bar_set_images(5, gfx_img_key_blank, gfx_img_key_blank_pressed);
        key_bar_on_release(5, overlay_open);
    }
    g_tanks.keys_set = true;
    g_tanks.keys_with_tanks = with_tanks;
}

void draw() {
    common_gauge_keys();
    settings_frame_draw(localized_text(TextTable::general, 0));
    fault_add_sound_monitor();
    // common_gauge_keys has replaced this page's keys, so the next update must install them
    // whether or not there are tanks.
    g_tanks.keys_set = false;
    g_tanks.drawn = false;
}

void draw_empty() {
    const int32_t w = gfx_width();
    constexpr int32_t fg = GFX_LAYER_FOREGROUND;
    gfx_erase_object(kPanelObject, GFX_TRANSPARENT, fg);
    gfx_erase_object(kMessageObject, GFX_TRANSPARENT, fg);
    gfx_fill_rect(kPanelObject, 0, layout_px(76), w - 1, layout_px_last(176), LIST_BAND, 100, fg);
    text_style(GFX_FACE_SANS, list_font_size(), TEXT_ALIGN_CENTRE, layout_px(1));
    draw_label(kMessageObject, w / 2, layout_px(115), localized_text(TextTable::general, 21), kGrey,
               100, fg);
}

// The keypad panel's rows start under the title bar, and six of them fill the page. On the touch
// panel the rows a boat has stand in the middle of the page between title bar and key bar, as
// the other lists do, instead of crowding under the title with the page empty below them.
int32_t rows_top(int32_t shown, int32_t h, int32_t pitch) {
    if (gfx_panel_scale() == 1) return h - 3;
    const int32_t below_title = layout_px(29);
    const int32_t room = gfx_height() - key_bar_rows() - below_title;
    const int32_t rows = shown * pitch + layout_px(2);
    return below_title + std::max(0, room - rows) / 2;
}

void draw_rows() {
    const int32_t w = gfx_width();
    constexpr int32_t fg = GFX_LAYER_FOREGROUND;
    constexpr int32_t bg = GFX_LAYER_BACKGROUND;
    gfx_erase_object(kPanelObject, GFX_TRANSPARENT, fg);
    gfx_erase_object(kMessageObject, GFX_TRANSPARENT, fg);
    const int32_t h = list_row_height();
    const int32_t pitch = h - layout_px(1);
    int32_t tanks[FLUID_VISIBLE_ROWS];
    const int32_t shown = fluid_list_visible(g_tanks.list, tanks);
    const int32_t top = rows_top(shown, h, pitch);
    const uint8_t system = n2k_engine_system_type();
    text_style(GFX_FACE_SANS, list_font_size(), TEXT_ALIGN_CENTRE, layout_px(1));
    for (int32_t u = 0; u < shown; ++u) {
        const int32_t y = top + pitch * u;
        const bool selected = tanks[u] == g_tanks.list.selected;
        gfx_fill_rect(-1, 0, y, w - 1, y + layout_px_last(1), LIST_SEPARATOR, 100, bg);
        gfx_fill_rect(-1, 0, y + h + layout_px(-3), w - 1, y + h + layout_px_last(-2),
                      LIST_SEPARATOR, 100, bg);
        gfx_fill_rect(-1, 0, y + layout_px(1), w - 1, y + h + layout_px_last(-4),
                      selected ? LIST_HIGHLIGHT : LIST_BAND, 100, bg);
        draw_label(-1, w / 2, y + layout_px(6), fluid_tank_name(system, tanks[u]),
                   selected ? LIST_TEXT_SELECTED : kGrey, 100, bg);
    }
}

void update() {
    TanksPage& p = g_tanks;
    const uint8_t system = n2k_engine_system_type();
    const int32_t read = fluid_tank_count(system);
    bool present[FLUID_TANKS] = {};
    for (int32_t t = 0; t < read; ++t) {
        LiveRecord r{};
        present[t] = live_get(&r, fluid_capacity_id(system, t), 0) && live_is_valid(r);
    }
    if (fluid_list_refresh(&p.list, present, read)) page_request_redraw();

    const bool with_tanks = p.list.count > 0;
    // The brightness overlay (key 5 without tanks) holds the keys while it is open; closing it
    // draws the page afresh, which puts the page's keys back.
    if (!overlay_is_open() && (!p.keys_set || p.keys_with_tanks != with_tanks))
        set_keys(with_tanks);

    if (p.drawn && p.drawn_selected == p.list.selected && p.drawn_scroll == p.list.scroll &&
        p.drawn_count == p.list.count) {
        return;
    }
    if (with_tanks) {
        draw_rows();
    } else {
        draw_empty();
    }
    p.drawn = true;
    p.drawn_selected = p.list.selected;
    p.drawn_scroll = p.list.scroll;
    p.drawn_count = p.list.count;
}

}  // namespace

void fluid_tanks_page_register() {
    // No leave handler is registered, since back does the clearing and choose must not.
    page_register(PAGE_FLUID_TANKS, nullptr, draw, update, nullptr);
}
