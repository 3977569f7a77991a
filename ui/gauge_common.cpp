#include "ui/gauge_common.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>

#include "gfx/bitmaps.h"
#include "gfx/text.h"
#include "live/live.h"
#include "n2k/n2k.h"
#include "storage/settings.h"
#include "ui/brightness_overlay.h"
#include "ui/fault_display.h"
#include "ui/fault_list.h"
#include "ui/fault_table.h"
#include "ui/gauge_keys.h"
#include "ui/gauge_math.h"
#include "ui/text_metrics.h"
#include "ui/text_style.h"
#include "ui/texts.h"
#include "ui/value_format.h"

namespace {

constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kRule = 0x1A72;  // the grid images' blue
constexpr uint16_t kGearActive = 0x07E0;
constexpr uint16_t kGearInactive = 0x001F;
constexpr int32_t kLayoutWidth = 320;
constexpr int32_t kLayoutHeight = 216;
constexpr int32_t kSpacing = 1;
constexpr size_t kTextBytes = 48;

// The rules of each grid image in its 320 x 216 layout: x, y, width, height.
struct Rule {
    int16_t x, y, w, h;
};
constexpr Rule kRulesG1[] = {{191, 0, 3, 216}, {0, 107, 320, 3}};
constexpr Rule kRulesG2[] = {
    {191, 0, 3, 216}, {0, 107, 193, 3}, {192, 71, 128, 3}, {192, 143, 128, 3}};
constexpr Rule kRulesG3[] = {{159, 0, 3, 216}, {0, 71, 320, 3}, {0, 143, 320, 3}};
constexpr Rule kRulesG4[] = {{79, 0, 3, 216}, {160, 0, 3, 216}, {242, 0, 3, 216}};
constexpr Rule kRulesG5[] = {
    {0, 53, 320, 3}, {159, 54, 3, 162}, {0, 107, 320, 3}, {0, 161, 320, 3}};

struct GridArt {
    const gfx_image* image;
    std::span<const Rule> rules;
};

GridArt grid_art(GaugeGrid grid) {
    switch (grid) {
        case GaugeGrid::g1:
            return {gfx_img_grid_g1, kRulesG1};
        case GaugeGrid::g2:
            return {gfx_img_grid_g2, kRulesG2};
        case GaugeGrid::g3:
            return {gfx_img_grid_g3, kRulesG3};
        case GaugeGrid::g4:
            return {gfx_img_grid_g4, kRulesG4};
        case GaugeGrid::g5:
            return {gfx_img_grid_g5, kRulesG5};
    }
    return {gfx_img_grid_g1, kRulesG1};
}

int32_t scale_x(int32_t x) {
    return gauge_panel_x(x);
}
int32_t scale_y(int32_t y) {
    return gauge_panel_y(y);
}

// The grid images are drawn as they are on the panel they were made for; on any other panel
// the same rules are drawn at the same proportions over the content area, so that the cells
// stay under their values.
void draw_grid(GaugeGrid grid) {
    const GaugeGeometry g = gauge_geometry();
    const GridArt art = grid_art(grid);
    if (g.W == kLayoutWidth && g.Hc == kLayoutHeight) {
        gfx_draw_image(-1, 0, 0, art.image, 100, 1, GFX_LAYER_BACKGROUND);
        return;
    }
    constexpr int32_t bg = GFX_LAYER_BACKGROUND;
    gfx_fill_rect(-1, 0, 0, g.W - 1, g.Hc - 1, kWhite, 100, bg);
    gfx_fill_rect(-1, 0, 0, g.W - 1, 1, kRule, 100, bg);
    gfx_fill_rect(-1, 0, g.Hc - 2, g.W - 1, g.Hc - 1, kRule, 100, bg);
    gfx_fill_rect(-1, 0, 0, 1, g.Hc - 1, kRule, 100, bg);
    gfx_fill_rect(-1, g.W - 2, 0, g.W - 1, g.Hc - 1, kRule, 100, bg);
    for (const Rule& r : art.rules) {
        const int32_t x0 = scale_x(r.x);
        const int32_t y0 = scale_y(r.y);
        const int32_t x1 = r.w > 3 ? scale_x(r.x + r.w) - 1 : x0 + r.w - 1;
        const int32_t y1 = r.h > 3 ? scale_y(r.y + r.h) - 1 : y0 + r.h - 1;
        gfx_fill_rect(-1, x0, y0, x1, y1, kRule, 100, bg);
    }
}

bool foot_throttle_selected() {
    const LiveRecord present = gauge_read(LIVE_FOOT_THROTTLE_PRESENT, 0);
    const LiveRecord selected = gauge_read(LIVE_FOOT_THROTTLE_SELECTED, 0);
    return live_is_valid(present) && live_is_valid(selected) && present.value != 0 &&
           selected.value != 0;
}

void draw_marker(int32_t digit, bool home_chain) {
    char text[16];
    // A single digit every frame: not worth the C library's printf.
    if (digit >= 0 && digit <= 9) {
        text[0] = static_cast<char>('0' + digit);
        text[1] = '\0';
    } else {
        std::snprintf(text, sizeof text, "%d", static_cast<int>(digit));
    }
    // Over key 3 or key 2, at the same place of the key's artwork on every panel.
    const int32_t x = home_chain ? key_bar_art_x(3, 10) : key_bar_art_x(2, 12);
    text_style(GFX_FACE_NARROW, 20 * gfx_panel_scale(), TEXT_ALIGN_RIGHT, 1);
    draw_label(-1, x, key_bar_art_y(6), text, kBlack, 100, GFX_LAYER_FOREGROUND);
}

}  // namespace

GaugeGeometry gauge_layout() {
    return {kLayoutWidth, kLayoutHeight + KEY_BAR_HEIGHT, kLayoutHeight, kLayoutHeight};
}

int32_t gauge_panel_x(int32_t x) {
    return x * gfx_width() / kLayoutWidth;
}
int32_t gauge_panel_y(int32_t y) {
    return y * gauge_geometry().Hc / kLayoutHeight;
}
int32_t gauge_panel_size(int32_t size) {
    // Text grows with the content height, the lesser of the two ratios on a wide panel, so that
    // a value keeps to its cell's height as it does on the layout's own panel.
    return std::clamp(size * gauge_geometry().Hc / kLayoutHeight, 1, 255);
}

int32_t gauge_beside_x(int32_t anchor, int32_t offset) {
    const int32_t w = gfx_width();
    const int32_t panel_x = gauge_panel_x(anchor) - offset * gauge_geometry().Hc / kLayoutHeight;
    return (panel_x * kLayoutWidth + w - 1) / w;
}

GaugeGeometry gauge_geometry() {
    const int32_t w = gfx_width();
    const int32_t h = gfx_height();
    const int32_t hc = h - key_bar_rows();
    return {w, h, hc, hc - hc % 2};
}

gfx_rect gauge_cell(GaugeCell cell) {
    return {scale_x(cell.x0), scale_y(cell.y0), scale_x(cell.x1 + 1) - 1, scale_y(cell.y1 + 1) - 1};
}

int32_t gauge_engine() {
    return settings_engine_position();
}

void gauge_draw(const GaugePage& page) {
    common_gauge_keys();
    key_bar_on_release(1, gauge_show<PAGE_MODE_SELECT>);
    key_bar_set_images(2, gfx_img_key_boat, gfx_img_key_boat_pressed);
    key_bar_on_release(2, page.key2);
    key_bar_set_images(3, gfx_img_key_home, gfx_img_key_home_pressed);
    key_bar_on_release(3, page.key3);
    if (page.bell_on_key4) {
        key_bar_set_images(4, gfx_img_key_bell, gfx_img_key_bell_pressed);
    } else {
        key_bar_set_images(4, gfx_img_key_engine, gfx_img_key_engine_pressed);
    }
    key_bar_on_release(4, page.key4);

    gfx_clear(kBlack, GFX_TRANSPARENT);
    draw_grid(page.grid);
    if (page.captions != nullptr) page.captions();
    gauge_draw_shared(page.id);
}

void gauge_draw_shared(int32_t page_id) {
    settings_set_start_page(static_cast<uint8_t>(page_id));
    // Faults pop up over the gauge pages only; a page change turns the monitor off again.
    fault_popup_monitor_on();
}

namespace {

// The gauge pages' records, found again by the page being drawn.
constexpr size_t kMaxGaugePages = 8;
std::array<const GaugePage*, kMaxGaugePages> g_registered{};

const GaugePage* registered_current() {
    const int32_t id = page_current_id();
    for (const GaugePage* p : g_registered) {
        if (p != nullptr && p->id == id) return p;
    }
    return nullptr;
}

void draw_current() {
    if (const GaugePage* p = registered_current()) gauge_draw(*p);
}

void update_current() {
    if (const GaugePage* p = registered_current()) gauge_update(*p);
}

void leave() {}

}  // namespace

void gauge_register(const GaugePage& page) {
    for (const GaugePage*& slot : g_registered) {
        if (slot == nullptr || slot->id == page.id) {
            slot = &page;
            page_register(page.id, nullptr, draw_current, update_current, leave);
            return;
        }
    }
}

namespace {

// Key 4 carries the fault-list bell in the colour of the faults still active, so that a fault
// acknowledged but not gone stays in sight: the bell key itself on the engine page, a bell beside
// the engine on the other pages, whose key 4 still leads to the engine page (and its bell on to
// the list).
void key4_images(const GaugePage& page) {
    const uint32_t colour = fault_list_active_colour();
    const bool red = colour == FAULT_COLOUR_RED;
    if (page.bell_on_key4) {
        if (colour == 0) {
            key_bar_set_images(4, gfx_img_key_bell, gfx_img_key_bell_pressed);
        } else if (red) {
            key_bar_set_images(4, gfx_img_key_bell_alarm_red, gfx_img_key_bell_alarm_red_pressed);
        } else {
            key_bar_set_images(4, gfx_img_key_bell_alarm_amber,
                               gfx_img_key_bell_alarm_amber_pressed);
        }
        return;
    }
    if (colour == 0) {
        key_bar_set_images(4, gfx_img_key_engine, gfx_img_key_engine_pressed);
    } else if (red) {
        key_bar_set_images(4, gfx_img_key_engine_alarm_red, gfx_img_key_engine_alarm_red_pressed);
    } else {
        key_bar_set_images(4, gfx_img_key_engine_alarm_amber,
                           gfx_img_key_engine_alarm_amber_pressed);
    }
}

}  // namespace

void gauge_update(const GaugePage& page) {
    // While the brightness overlay is open keys 1 and 4 are its own.
    if (!overlay_is_open()) {
        if (foot_throttle_selected()) {
            key_bar_set_images(1, gfx_img_key_foot, gfx_img_key_foot_pressed);
        } else {
            key_bar_set_images(1, gfx_img_key_hand, gfx_img_key_hand_pressed);
        }
        key4_images(page);
    }
    key_bar_mark_dirty();
    if (page.values != nullptr) page.values();
    if (page.marker != nullptr && !overlay_is_open()) {
        const int32_t digit = page.marker();
        if (digit > 0) draw_marker(digit, page.home_chain);
    }
}

void gauge_caption(int32_t x, int32_t y, int32_t size, int32_t align, const char* text,
                   int32_t max_width) {
    // Translations run longer than the layout's English: a caption that would reach into its
    // neighbour is set smaller, down to 60 % of its size.
    // The size is fitted in the layout's own pixels, so a caption reads alike on every panel.
    size = gauge_caption_size(size, text, max_width);
    text_style(GFX_FACE_NARROW, gauge_panel_size(size), align, kSpacing);
    draw_label(-1, gauge_panel_x(x), gauge_panel_y(y), text, kBlack, 100, GFX_LAYER_BACKGROUND);
}

int32_t gauge_caption_size(int32_t size, const char* text, int32_t max_width) {
    if (max_width <= 0) return size;
    const int32_t smallest = std::max(8, size * 6 / 10);
    while (size > smallest && gfx_text_width(GFX_FACE_NARROW, size, text, kSpacing) > max_width)
        --size;
    return size;
}

void gauge_unit_caption(int32_t x, int32_t y, int32_t size, const char* label, int32_t category,
                        int32_t max_width) {
    char text[kTextBytes] = "";
    unit_label(text, sizeof text, label, category);
    gauge_caption(x, y, size, TEXT_ALIGN_RIGHT, text, max_width);
}

void gauge_menu_caption(int32_t x, int32_t y, int32_t size, int32_t menu_text, int32_t max_width) {
    // At the right edge a blank keeps the text off the grid's border, as the unit captions'
    // trailing blank does.
    char text[kTextBytes];
    std::snprintf(text, sizeof text, x >= kLayoutWidth ? "%s " : "%s",
                  localized_text(TextTable::menu, menu_text));
    gauge_caption(x, y, size, TEXT_ALIGN_RIGHT, text, max_width);
}

int32_t gauge_text_width(int32_t size, const char* text) {
    return gfx_text_width(GFX_FACE_NARROW, size, text, kSpacing);
}

void gauge_label(int32_t object_id, int32_t x, int32_t y, int32_t size, int32_t align,
                 const char* text, uint16_t colour) {
    text_style(GFX_FACE_NARROW, gauge_panel_size(size), align, kSpacing);
    draw_label(object_id, gauge_panel_x(x), gauge_panel_y(y), text, colour, 100,
               GFX_LAYER_FOREGROUND);
}

void gauge_value(int32_t object_id, GaugeCell cell, int32_t layout_x, int32_t layout_y,
                 int32_t layout_size, int32_t align, const char* text) {
    gfx_erase_object(object_id, GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    const gfx_rect area = gauge_cell(cell);
    const int32_t x = gauge_panel_x(layout_x);
    const int32_t y = gauge_panel_y(layout_y);
    const int32_t size = gauge_panel_size(layout_size);
    // Digits stand a couple of per cent of the size inside their advance on either side; their ink
    // keeps a few pixels off the cell's rules, which it would otherwise touch.
    constexpr int32_t kInkMargin = 3;
    const auto fits = [&](const char* t, int32_t s) {
        const int32_t width = gfx_text_width(GFX_FACE_NARROW, s, t, kSpacing);
        int32_t left = x;
        if (align == TEXT_ALIGN_RIGHT) left = x - width;
        if (align == TEXT_ALIGN_CENTRE) left = x - width / 2;
        const int32_t bearing = s / 50;
        return left + bearing >= area.x0 + kInkMargin &&
               left + width - 1 - bearing <= area.x1 - kInkMargin;
    };
    // A value a little wider than the layout planned for (four-digit engine hours, a wide
    // engine speed) is set a little smaller; only one far too wide reads "---".
    int32_t shown_size = size;
    const int32_t smallest = size * 3 / 4;
    while (shown_size > smallest && !fits(text, shown_size))
        --shown_size;
    if (!fits(text, shown_size)) {
        text = "---";
        shown_size = size;
    }
    text_style(GFX_FACE_NARROW, shown_size, align, kSpacing);
    // Digits start at y: one placed on the grid's border (the economy's) starts under it instead,
    // two rows down, where the overshoot of a round digit no longer meets the rule. A value set
    // smaller keeps the bottom of its digits where the full size puts them.
    const int32_t top = y + (size - shown_size) * 3 / 4;
    draw_label(object_id, x, std::max(top, area.y0 + 2), text, kBlack, 100, GFX_LAYER_FOREGROUND);
}

LiveRecord gauge_read(int32_t live_id, int32_t instance) {
    LiveRecord r{};
    live_get(&r, live_id, instance);
    convert_for_display(&r);
    return r;
}

void gauge_value_live(int32_t object_id, GaugeCell cell, int32_t x, int32_t y, int32_t size,
                      int32_t align, int32_t live_id, int32_t instance, const char* format) {
    const LiveRecord r = gauge_read(live_id, instance);
    char text[kTextBytes];
    format_value(text, sizeof text, format, &r);
    gauge_value(object_id, cell, x, y, size, align, text);
}

void gauge_draw_speeds() {
    const GaugeGeometry g = gauge_layout();
    gauge_value_live(GAUGE_OBJECT_SPEED, kCellG1TopLeft, g.W * 30 / 100 - 3, 7, 94,
                     TEXT_ALIGN_CENTRE, LIVE_SOG, 0, "%.1f");
    // The smoothed speed is derived from the engine speed and outlives it by its own five
    // seconds; an engine that has stopped reporting shows "---" as soon as its speed ages out.
    const LiveRecord rpm = gauge_read(LIVE_ENGINE_SPEED_SMOOTHED, gauge_engine());
    const LiveRecord reported = gauge_read(LIVE_ENGINE_SPEED, gauge_engine());
    char text[kTextBytes];
    if (live_is_valid(rpm) && live_is_valid(reported)) {
        format_number(text, sizeof text, "%0.0f", gauge_engine_speed(live_value_as_float(rpm)));
    } else {
        format_number(text, sizeof text, "%0.0f", NAN);
    }
    gauge_value(GAUGE_OBJECT_ENGINE_SPEED, kCellG1BottomLeft, g.W * 60 / 100 - 20,
                g.Hc / 2 + g.Hc / 4 - 48, 100, TEXT_ALIGN_RIGHT, text);
    gauge_draw_gear();
}

void gauge_draw_gear() {
    if (n2k_engine_system_type() != 2) return;
    struct GearRun {
        const char* text;
        int32_t x;
        bool active;
    };
    // The receive handler stores the gear as a number (0.0 forward, 1.0 neutral, 2.0 reverse),
    // not as an integer's bits.
    const LiveRecord gear = gauge_read(LIVE_GEAR, gauge_engine());
    const float value = live_is_valid(gear) ? live_value_as_float(gear) : -1.0f;
    GearRun runs[3] = {{"F N R", 10, false}, {"", 0, false}, {"", 0, false}};
    if (value == 0.0f) {
        runs[0] = {"F ", 10, true}, runs[1] = {"N R", 25, false};
    } else if (value == 1.0f) {
        runs[0] = {"F ", 10, false}, runs[1] = {"N ", 25, true}, runs[2] = {"R", 42, false};
    } else if (value == 2.0f) {
        runs[0] = {"F N ", 10, false}, runs[1] = {"R", 42, true};
    }
    // The letters change only with the gear; a full page draw forgets the objects, and then
    // they go in again. Redrawing them every frame would recompose their cells for nothing.
    static float g_drawn = -2.0f;
    constexpr int32_t kObjects[3] = {GAUGE_OBJECT_GEAR_1, GAUGE_OBJECT_GEAR_2, GAUGE_OBJECT_GEAR_3};
    const bool shown = gfx_object_rects(kObjects[0], nullptr, nullptr);
    const float state = (value == 0.0f || value == 1.0f || value == 2.0f) ? value : -1.0f;
    if (shown && state == g_drawn) return;
    g_drawn = state;
    // The runs' boxes overlap (a run's trailing blank reaches under the next letter): all three
    // are erased before any is drawn, or erasing one would wipe the letter drawn beside it.
    for (int32_t object : kObjects)
        gfx_erase_object(object, GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    for (int i = 0; i < 3; ++i) {
        if (runs[i].text[0] == '\0') continue;
        // Three rows above the layout's line, whose letters stood on the grid's bottom rule.
        gauge_label(kObjects[i], runs[i].x, gauge_layout().He - 19, 20, TEXT_ALIGN_LEFT,
                    runs[i].text, runs[i].active ? kGearActive : kGearInactive);
    }
}
