#include "ui/fault_popup.h"

#include <algorithm>
#include <cstring>

#include "gfx/bitmaps.h"
#include "gfx/text.h"
#include "ui/fault_display.h"
#include "ui/fault_list.h"
#include "ui/fault_table.h"
#include "ui/key_bar.h"
#include "ui/text_metrics.h"

namespace {

constexpr size_t kMaxLineBytes = 50;
constexpr int32_t kSmallestSize = 6;
constexpr uint16_t kTextColour = 0x0000;

struct Popup {
    int32_t object = -1;
    int32_t newest = -1;
    // The lines as last fitted and their sizes, so that a frame measures only what changed
    // (another fault, a change of language or of the pop-up size).
    char fitted[2][kMaxLineBytes + 1] = {};
    int32_t fitted_size = 0;
    int32_t fitted_width = 0;
    int32_t line_size[2] = {0, 0};
    bool key_installed = false;
};

Popup g_popup;

size_t line_bytes(const char* line) {
    return strnlen(line, kMaxLineBytes);
}

void fit_lines(const char* const lines[2], int32_t size, int32_t width) {
    bool same = size == g_popup.fitted_size && width == g_popup.fitted_width;
    for (int i = 0; i < 2 && same; ++i)
        same = std::strncmp(lines[i], g_popup.fitted[i], kMaxLineBytes) == 0;
    if (same) return;
    g_popup.fitted_size = size;
    g_popup.fitted_width = width;
    for (int i = 0; i < 2; ++i) {
        const size_t n = line_bytes(lines[i]);
        std::memcpy(g_popup.fitted[i], lines[i], n);
        g_popup.fitted[i][n] = '\0';
        g_popup.line_size[i] = fault_popup_line_size(lines[i], size, width);
    }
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
    // A full redraw forgets the drawn objects and clears the key bar: the key goes in again.
    if (!gfx_object_rects(g_popup.object, nullptr, nullptr)) g_popup.key_installed = false;
    gfx_erase_object(g_popup.object, GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    const int32_t row = fault_list_popup_row(g_popup.newest);
    if (row < 0) return;
    if (!g_popup.key_installed) {
        key_bar_set_images(3, gfx_img_key_bell_off, gfx_img_key_bell_off_pressed);
        key_bar_on_release(3, fault_acknowledge);
        g_popup.key_installed = true;
    }
    const char* lines[2] = {fault_text(row, FAULT_CODE_1), fault_text(row, FAULT_CODE_2)};
    const size_t longest = std::max(line_bytes(lines[0]), line_bytes(lines[1]));
    const int32_t w = gfx_width();
    const int32_t h = gfx_height();
    // The sizes are those of the 216-row content area above the key bar; on a taller panel the
    // pop-up grows with it, as the gauge values under it do, instead of standing small among them.
    constexpr int32_t kLayoutContentRows = 216;
    const int32_t s = std::clamp(
        text_metrics_popup_font_size() * (h - KEY_BAR_HEIGHT) / kLayoutContentRows, 1, 255);
    const gfx_rect r = fault_popup_box(static_cast<int32_t>(longest), s, w, h);
    gfx_fill_rect(g_popup.object, r.x0, r.y0, r.x1, r.y1,
                  static_cast<uint16_t>(fault_table[row].colour), 100, GFX_LAYER_FOREGROUND);
    const int32_t cx = (w - 1) / 2;
    fit_lines(lines, s, 2 * cx + 1);
    const float fs = static_cast<float>(s);
    const int32_t y[2] = {static_cast<int32_t>(static_cast<float>(r.y0) + fs / 3.5f),
                          static_cast<int32_t>(static_cast<float>(r.y0) + fs + fs / 3.0f)};
    for (int i = 0; i < 2; ++i) {
        // A line drawn smaller keeps the middle of its place.
        draw_line(lines[i], cx, y[i] + (s - g_popup.line_size[i]) / 2, g_popup.line_size[i]);
    }
}
