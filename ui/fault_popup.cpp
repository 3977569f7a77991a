#include "ui/fault_popup.h"

#include <algorithm>
#include <cstring>

#include "gfx/text.h"
#include "ui/fault_list.h"
#include "ui/fault_table.h"
#include "ui/text_metrics.h"
#include "ui/texts.h"

namespace {

constexpr size_t kMaxLineBytes = 50;
constexpr int32_t kSmallestSize = 6;
constexpr uint16_t kTextColour = 0x0000;

struct Popup {
    int32_t object = -1;
    int32_t newest = -1;
    // The sizes the two lines were last fitted at, so that a frame does not measure again.
    int32_t fitted_row = -1;
    uint32_t fitted_language = 0;
    int32_t fitted_size = 0;
    int32_t fitted_width = 0;
    int32_t line_size[2] = {0, 0};
};

Popup g_popup;

size_t line_bytes(const char* line) {
    return strnlen(line, kMaxLineBytes);
}

void fit_lines(int32_t row, int32_t size, int32_t width) {
    const uint32_t language = language_current();
    if (row == g_popup.fitted_row && language == g_popup.fitted_language &&
        size == g_popup.fitted_size && width == g_popup.fitted_width)
        return;
    g_popup.fitted_row = row;
    g_popup.fitted_language = language;
    g_popup.fitted_size = size;
    g_popup.fitted_width = width;
    g_popup.line_size[0] = fault_popup_line_size(fault_text(row, FAULT_CODE_1), size, width);
    g_popup.line_size[1] = fault_popup_line_size(fault_text(row, FAULT_CODE_2), size, width);
}

void draw_line(const char* line, int32_t x, int32_t y, int32_t size) {
    char text[kMaxLineBytes + 1];
    const size_t n = line_bytes(line);
    std::memcpy(text, line, n);
    text[n] = '\0';
    const int32_t h = gfx_height();
    // Centred on x as wide as the screen allows, as labels are.
    gfx_text_box box{0,           y, 2 * x, h - 1, GFX_FACE_SANS, size, GFX_LAYER_FOREGROUND,
                     kTextColour, 1, 0,     0};
    if (y >= h) box.y1 = 2 * h - 1;
    gfx_draw_text(g_popup.object, &box, text, 100);
}

}  // namespace

void fault_popup_init() {
    if (g_popup.object < 0) g_popup.object = gfx_new_object_id();
}

void fault_popup_set_newest(int32_t index) {
    g_popup.newest = index;
}

gfx_rect fault_popup_box(int32_t longest, int32_t size, int32_t width, int32_t height) {
    const float cx = static_cast<float>((width - 1) / 2);
    const float cy = static_cast<float>((height - 1) / 2);
    const float half_width = static_cast<float>(longest) * static_cast<float>(size) / 3.5f;
    const float half_height = 1.3f * static_cast<float>(size);
    return {static_cast<int32_t>(cx - half_width), static_cast<int32_t>(cy - half_height),
            static_cast<int32_t>(cx + half_width), static_cast<int32_t>(cy + half_height)};
}

int32_t fault_popup_line_size(const char* line, int32_t size, int32_t width) {
    char text[kMaxLineBytes + 1];
    const size_t n = line_bytes(line);
    std::memcpy(text, line, n);
    text[n] = '\0';
    for (int32_t s = size; s > kSmallestSize; --s) {
        if (gfx_text_width(GFX_FACE_SANS, s, text, 0) <= width) return s;
    }
    return kSmallestSize;
}

void fault_popup_draw() {
    gfx_erase_object(g_popup.object, GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    const int32_t row = fault_list_popup_row(g_popup.newest);
    if (row < 0) return;
    const char* lines[2] = {fault_text(row, FAULT_CODE_1), fault_text(row, FAULT_CODE_2)};
    const size_t longest = std::max(line_bytes(lines[0]), line_bytes(lines[1]));
    const int32_t s = text_metrics_popup_font_size();
    const int32_t w = gfx_width();
    const int32_t h = gfx_height();
    const gfx_rect r = fault_popup_box(static_cast<int32_t>(longest), s, w, h);
    gfx_fill_rect(g_popup.object, r.x0, r.y0, r.x1, r.y1,
                  static_cast<uint16_t>(fault_table[row].colour), 100, GFX_LAYER_FOREGROUND);
    const int32_t cx = (w - 1) / 2;
    fit_lines(row, s, 2 * cx + 1);
    const float fs = static_cast<float>(s);
    const int32_t y[2] = {static_cast<int32_t>(static_cast<float>(r.y0) + fs / 3.5f),
                          static_cast<int32_t>(static_cast<float>(r.y0) + fs + fs / 3.0f)};
    for (int i = 0; i < 2; ++i) {
        // A line drawn smaller keeps the middle of its place.
        draw_line(lines[i], cx, y[i] + (s - g_popup.line_size[i]) / 2, g_popup.line_size[i]);
    }
}
