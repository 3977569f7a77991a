/*
 * Shows one fault at a time: a numbered title, a band with its title and action lines, and a
 * bottom row with source and code. The draw handler paints the frame and keys and clears the Shown
 * record; the update handler, which follows it in the same frame step, compares the fault list
 * with that record and repaints on a difference. fault_detail_layout places the lines by a
 * byte-count estimate, and draw_lines shrinks those that measure too wide.
 */
#include "ui/page_fault_list.h"

#include <cstdio>
#include <cstring>

#include "gfx/bitmaps.h"
#include "gfx/canvas.h"
#include "gfx/text.h"
#include "ui/fault_display.h"
#include "ui/fault_list.h"
#include "ui/fault_table.h"
#include "ui/key_bar.h"
#include "ui/layout_px.h"
#include "ui/page.h"
#include "ui/settings_frame.h"
#include "ui/text_metrics.h"
#include "ui/text_style.h"
#include "ui/texts.h"

namespace {

constexpr uint16_t kRule = 0xFFFE;
constexpr uint16_t kBand = 0x126F;
constexpr uint16_t kDetailText = 0xD69A;
constexpr int32_t kTitleY = 4;
// Rows of the detail area as the 240-row panel has them; the taller panel spreads them out.
constexpr int32_t kLayoutRows = 240;
constexpr int32_t kDetailTitleY = 84;
constexpr int32_t kBottomY = 175;
constexpr int32_t kMenuFaultNumber = 40;
constexpr int32_t kMenuNoFaults = 41;
constexpr int32_t kMenuFaultCode = 48;

// What the page shows now, so that a frame redraws only when it changes.
struct Shown {
    bool valid = false;
    int32_t count = -1;
    int32_t position = -1;
    int32_t index = -1;
    FaultEntry entry{};
    uint32_t language = 0;
    // -1 equals neither state, so the first set_bell after a reset sets up key 3.
    int32_t bell = -1;  // key 3: 1 crossed bell, 0 blank
};

struct ListPage {
    int32_t title_object = -1;
    int32_t detail_object = -1;
    int32_t band_object = -1;
    Shown shown;
};

ListPage g_page;

// Multiplies before dividing, so heights that are no multiple of 240 scale too: at 272 rows, 52
// becomes 14144 / 240 = 58, rounded down.
int32_t layout_y(int32_t y) {
    return y * gfx_height() / kLayoutRows;
}

// Copies at most max bytes, cut back to the start of a UTF-8 character.
void copy_field(char* out, const char* field, size_t max) {
    // out needs max + 1 bytes. A cut at max may fall inside a character: with max 4, "abcé" has
    // five bytes and field[4] is a continuation byte, so n drops to 3 and "abc" remains.
    size_t n = strnlen(field, max);
    if (n == max) {
        while (n > 0 && (static_cast<unsigned char>(field[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(out, field, n);
    out[n] = '\0';
}

// The layout's width test: a line of len bytes at d/2 pixels a byte.
bool fits(size_t bytes, int32_t d, int32_t w) {
    return static_cast<float>(bytes) * (static_cast<float>(d) / 2.0f) < static_cast<float>(w - 1);
}

// Not the exact opposite of fits: a width of just w - 1 is neither. With d = 11 and w = 320, 58
// bytes come to 319, so two fields of that total are separated, but a single action stays whole.
bool too_long(size_t bytes, int32_t d, int32_t w) {
    return static_cast<float>(bytes) * (static_cast<float>(d) / 2.0f) > static_cast<float>(w - 1);
}

struct Lines {
    FaultDetailLine* lines;
    int32_t count = 0;
    // Two fields on one line. Second fields mostly begin with their blank (" over range"); the
    // action lines do not ("Service soon"), and run together without one.
    void add(const char* a, const char* b, int32_t y) {
        if (count >= FAULT_DETAIL_MAX_LINES) return;
        const size_t n = std::strlen(a);
        const bool blank = n > 0 && a[n - 1] != ' ' && b[0] != '\0' && b[0] != ' ';
        std::snprintf(lines[count].text, sizeof lines[count].text, "%s%s%s", a, blank ? " " : "",
                      b);
        lines[count].y = y;
        ++count;
    }
};

// One action field at y, split when too long; returns the y of its last line.
int32_t add_action(Lines& out, const char* field, int32_t y, int32_t d, int32_t w) {
    char first[FAULT_DETAIL_FIELD_MAX + 1], second[FAULT_DETAIL_FIELD_MAX + 1];
    if (too_long(std::strlen(field), d, w) &&
        fault_split_field(field, first, second, sizeof first)) {
        out.add(first, "", y);
        out.add(second, "", y + d);
        // The caller puts the next field one line below this, whether or not the field was split.
        return y + d;
    }
    out.add(field, "", y);
    return y;
}

void draw_lines(const FaultDetailLine* lines, int32_t count, int32_t d, int32_t w) {
    // A line wider than the panel (a field without a blank to split at, two fields joined by the
    // layout's estimate) is drawn smaller. The touch panel's lines keep to the box they are
    // centred in, a column narrower than the panel; the keypad panel's keep the sizes they have
    // always had, whose last column of advance holds no ink.
    const int32_t room = gfx_panel_scale() > 1 ? w - 1 : w;
    for (int32_t i = 0; i < count; ++i) {
        // Steps down until the measured text fits, but not below layout_px(6), even if the line is
        // still too wide there. Half the difference is added to y, so size 12 in a row of 16 sits
        // 2 pixels lower.
        int32_t size = d;
        while (size > layout_px(6) && gfx_text_width(GFX_FACE_SANS, size, lines[i].text, 0) > room)
            --size;
        text_style(GFX_FACE_SANS, size, TEXT_ALIGN_CENTRE, 0);
        draw_label(g_page.detail_object, (w - 1) / 2, lines[i].y + (d - size) / 2, lines[i].text,
                   kDetailText, 100, GFX_LAYER_FOREGROUND);
    }
}

void draw_title(const char* text) {
    gfx_erase_object(g_page.title_object, GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    settings_frame_title_style();
    draw_label(g_page.title_object, gfx_width() / 2, layout_px(kTitleY), text, UI_TITLE_TEXT, 100,
               GFX_LAYER_FOREGROUND);
}

void erase_details() {
    gfx_erase_object(g_page.detail_object, GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    gfx_erase_object(g_page.band_object, UI_SETTINGS_BACKGROUND, GFX_LAYER_BACKGROUND);
}

void draw_details(const FaultEntry& e) {
    erase_details();
    const int32_t w = gfx_width();
    // Each strip ends one row before the scaled start of the next, so rounding leaves neither gap
    // nor overlap: at 272 rows this rule ends at 57 and the band starts at 58.
    gfx_fill_rect(g_page.band_object, 0, layout_y(50), w - 1, layout_y(52) - 1, kRule, 100,
                  GFX_LAYER_BACKGROUND);
    gfx_fill_rect(g_page.band_object, 0, layout_y(52), w - 1, layout_y(195) - 1, kBand, 100,
                  GFX_LAYER_BACKGROUND);
    gfx_fill_rect(g_page.band_object, 0, layout_y(195), w - 1, layout_y(197) - 1, kRule, 100,
                  GFX_LAYER_BACKGROUND);

    // The detail lines grow with the panel as their rows do.
    const int32_t d = layout_px(text_metrics_detail_font_size());
    const int32_t row = fault_find(e.group, e.code);
    FaultDetailLine lines[FAULT_DETAIL_MAX_LINES];
    const int32_t n =
        fault_detail_layout(fault_text(row, FAULT_TITLE_1), fault_text(row, FAULT_TITLE_2),
                            fault_text(row, FAULT_ACTION_1), fault_text(row, FAULT_ACTION_2),
                            layout_y(kDetailTitleY), d, w, lines);
    draw_lines(lines, n, d, w);

    char text[120];
    const int32_t bottom_size = layout_px(text_metrics_detail_font_size() - 4);
    // Source and code share one row and meet at the middle of the panel, right-aligned and
    // left-aligned; the blank that ends the source text is the gap between them.
    text_style(GFX_FACE_SANS, bottom_size, TEXT_ALIGN_RIGHT, 0);
    std::snprintf(text, sizeof text, "%s (%d) ",
                  localized_text(TextTable::menu, fault_source_label(e.group)),
                  static_cast<int>(e.source));
    draw_label(g_page.detail_object, w / 2, layout_y(kBottomY), text, kDetailText, 100,
               GFX_LAYER_FOREGROUND);
    text_style(GFX_FACE_SANS, bottom_size, TEXT_ALIGN_LEFT, 0);
    std::snprintf(text, sizeof text, "%s %d", localized_text(TextTable::menu, kMenuFaultCode),
                  static_cast<int>(e.code));
    draw_label(g_page.detail_object, w / 2, layout_y(kBottomY), text, kDetailText, 100,
               GFX_LAYER_FOREGROUND);
}

void set_bell(bool on) {
    const int32_t bell = on ? 1 : 0;
    if (g_page.shown.bell == bell) return;
    g_page.shown.bell = bell;
    if (on) {
        key_bar_set_images(3, gfx_img_key_bell_off, gfx_img_key_bell_off_pressed);
        key_bar_on_release(3, fault_acknowledge);
    } else {
        key_bar_set_images(3, gfx_img_key_blank, gfx_img_key_blank_pressed);
        key_bar_on_release(3, nullptr);
    }
}

void previous_fault() {
    fault_list_previous();
    page_request_redraw();
}

void next_fault() {
    fault_list_next();
    page_request_redraw();
}

// Compares the three fields draw_details uses. If it comes to draw another, that field belongs
// here too, or a change in it alone would not be repainted.
bool same_entry(const FaultEntry& a, const FaultEntry& b) {
    return a.code == b.code && a.group == b.group && a.source == b.source;
}

}  // namespace

// Splits at the first blank from the middle on: "Service engine soon" has 19 bytes, so the search
// starts at 9 and finds 14, giving "Service engine" and " soon", blank included. Without a blank
// there, or when a part and its terminator exceed size, it returns false and writes nothing.
bool fault_split_field(const char* field, char* first, char* second, size_t size) {
    const size_t n = std::strlen(field);
    for (size_t i = n / 2; i < n; ++i) {
        if (field[i] != ' ') continue;
        if (i >= size || n - i >= size) return false;
        std::memcpy(first, field, i);
        first[i] = '\0';
        std::memcpy(second, field + i, n - i);
        second[n - i] = '\0';
        return true;
    }
    return false;
}

// Each pair shares a line when the estimate allows it. Otherwise the fields are separated, and
// only an action may be broken further; a long title stays whole for draw_lines to shrink. The
// four fields must not be null.
int32_t fault_detail_layout(const char* title_1, const char* title_2, const char* action_1,
                            const char* action_2, int32_t top, int32_t d, int32_t w,
                            FaultDetailLine lines[FAULT_DETAIL_MAX_LINES]) {
    char f[4][FAULT_DETAIL_FIELD_MAX + 1];
    const char* fields[4] = {title_1, title_2, action_1, action_2};
    for (int i = 0; i < 4; ++i)
        copy_field(f[i], fields[i], FAULT_DETAIL_FIELD_MAX);
    Lines out{lines};
    int32_t y = top;
    if (fits(std::strlen(f[0]) + std::strlen(f[1]), d, w)) {
        out.add(f[0], f[1], y);
    } else {
        out.add(f[0], "", y);
        y += d;
        out.add(f[1], "", y);
    }
    // Actions start one and a half lines below the last title line. With top 84 and d 16 that is
    // 108 when the titles share a line, and 84 + 16 + 24 = 124 when they do not.
    const int32_t y_a = y + d * 3 / 2;
    if (fits(std::strlen(f[2]) + std::strlen(f[3]), d, w)) {
        out.add(f[2], f[3], y_a);
    } else {
        const int32_t last = add_action(out, f[2], y_a, d, w);
        add_action(out, f[3], last + d, d, w);
    }
    return out.count;
}

int32_t fault_source_label(uint32_t group) {
    switch (group) {
        case FAULT_GROUP_EMM:
            return 43;
        case FAULT_GROUP_CH:
            return 42;
        case FAULT_GROUP_MECH_CM:
            return 44;
        case FAULT_GROUP_JOYSTICK:
            return 45;
        case FAULT_GROUP_MAN_CM:
            return 46;
        case FAULT_GROUP_PRES_SM:
            return 47;
        default:
            return 0;
    }
}

void fault_list_page_draw() {
    // The ids are taken on the first draw and reused on later visits; title_object stands for all
    // three.
    if (g_page.title_object < 0) {
        g_page.title_object = gfx_new_object_id();
        g_page.detail_object = gfx_new_object_id();
        g_page.band_object = gfx_new_object_id();
    }
    settings_frame_draw(nullptr);
    fault_add_sound_monitor();
    key_bar_enable(KEY_BAR_HEIGHT);
    key_bar_set_images(1, gfx_img_key_blank, gfx_img_key_blank_pressed);
    key_bar_set_images(2, gfx_img_key_up, gfx_img_key_up_pressed);
    key_bar_on_release(2, previous_fault);
    key_bar_set_images(4, gfx_img_key_down, gfx_img_key_down_pressed);
    key_bar_on_release(4, next_fault);
    key_bar_set_images(5, gfx_img_key_back, gfx_img_key_back_pressed);
    key_bar_on_release(5, page_back);
    // Forgets what was shown, so the next update repaints title and details on the fresh frame and
    // sets key 3, which is not set here.
    g_page.shown = Shown{};
}

void fault_list_page_update() {
    // Comes before the early return below, because the unacknowledged count can change while the
    // shown fault stays the same.
    set_bell(fault_list_unacknowledged_count() > 0);
    fault_list_settle_current();
    const int32_t n = fault_list_displayable_count();
    const int32_t index = fault_list_current();
    const FaultEntry entry = fault_list_entry(index);
    const int32_t k = n > 0 ? fault_list_position() : 0;
    Shown& s = g_page.shown;
    const uint32_t language = language_current();
    // With an empty list the entry is ignored, as no fault is drawn then. The language counts
    // because the page's texts depend on it.
    if (s.valid && s.count == n && s.position == k && s.index == index && s.language == language &&
        (n == 0 || same_entry(s.entry, entry)))
        return;
    s.valid = true;
    s.count = n;
    s.position = k;
    s.index = index;
    s.entry = entry;
    s.language = language;
    if (n == 0) {
        erase_details();
        draw_title(localized_text(TextTable::menu, kMenuNoFaults));
        return;
    }
    char title[80];
    std::snprintf(title, sizeof title, "%s%u/%u", localized_text(TextTable::menu, kMenuFaultNumber),
                  static_cast<unsigned>(k), static_cast<unsigned>(n));
    draw_title(title);
    draw_details(entry);
}

void fault_list_page_exit() {
    fault_list_current_to_first_new();
    g_page.shown.position = 1;
}

void fault_list_page_register() {
    page_register(PAGE_FAULT_LIST, nullptr, fault_list_page_draw, fault_list_page_update,
                  fault_list_page_exit);
}
