#include "ui/fault_popup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx/bitmaps.h"
#include "gfx/image.h"
#include "gfx/shortcuts.h"
#include "gfx/text.h"
#include "ui/fault_display.h"
#include "ui/fault_list.h"
#include "ui/fault_table.h"
#include "ui/key_bar.h"
#include "ui/text_metrics.h"

namespace {

constexpr size_t kMaxLineBytes = FAULT_POPUP_LINE_BYTES;
constexpr int32_t kSmallestSize = 6;
constexpr uint16_t kTextColour = 0x0000;

// The box as last drawn, kept as a bitmap in the stored layout: the values under the pop-up
// change every frame and paint over it, and copying its rows back costs a fraction of filling it
// and setting its text again. Its pixels depend only on what it was drawn from (the fill is
// opaque and the text lies inside it), which is what it is kept with.
struct Kept {
    uint32_t* words = nullptr;  // header and pixels, 4-byte aligned, made at start-up
    size_t capacity = 0;        // pixels
    bool valid = false;
    int32_t row = -1;
    uint32_t colour = 0;
    uint32_t layout_version = 0;
    uint32_t fonts = 0;
    int32_t width = 0, height = 0;
    gfx_rect box{};
};

struct Popup {
    int32_t object = -1;
    int32_t newest = -1;
    // The layout as last made and what it was made for, so that a frame measures only when
    // something changed (another fault, a change of language or of the pop-up size).
    char code[2][kMaxLineBytes + 1] = {};
    int32_t size = 0;
    FaultPopupLayout layout{};
    uint32_t layout_version = 0;
    bool key_installed = false;
    Kept kept;
};

Popup g_popup;

size_t line_bytes(const char* line) {
    return strnlen(line, kMaxLineBytes);
}

void copy_line(char* out, const char* line, size_t n) {
    n = std::min(n, kMaxLineBytes);
    std::memcpy(out, line, n);
    out[n] = '\0';
}

int32_t width_of(const char* text, int32_t size) {
    return gfx_text_width(GFX_FACE_SANS, size, text, 0);
}

// Largest size from `size` down to `smallest` at which the text fits `room`; 0 when none does.
int32_t fitting_size(const char* text, int32_t size, int32_t smallest, int32_t room) {
    for (int32_t s = size; s >= smallest; --s) {
        if (width_of(text, s) <= room) return s;
    }
    return 0;
}

// The blank that splits a line into the two most even halves by width (at size); -1 for none.
// The second half starts after the blank.
int32_t split_point(const char* line, int32_t size) {
    const size_t n = line_bytes(line);
    int32_t best = -1;
    int32_t best_width = 0;
    for (size_t k = 1; k + 1 < n; ++k) {
        if (line[k] != ' ' || line[k - 1] == ' ') continue;
        char head[kMaxLineBytes + 1];
        copy_line(head, line, k);
        const int32_t w = std::max(width_of(head, size), width_of(line + k + 1, size));
        if (best < 0 || w < best_width) {
            best = static_cast<int32_t>(k);
            best_width = w;
        }
    }
    return best;
}

}  // namespace

gfx_rect fault_popup_inner(const gfx_rect& box, int32_t size, int32_t width) {
    // A margin of a tenth of the size: text that reaches the box's edge reads as spilling out.
    const int32_t margin = std::max(2, size / 10);
    return {std::max(box.x0, 0) + margin, box.y0, std::min(box.x1, width - 1) - margin, box.y1};
}

FaultPopupLayout fault_popup_layout(const char* code1, const char* code2, int32_t size,
                                    int32_t width, int32_t height) {
    FaultPopupLayout l{};
    const char* code[2] = {code1, code2};
    const size_t longest = std::max(line_bytes(code1), line_bytes(code2));
    const gfx_rect box = fault_popup_box(static_cast<int32_t>(longest), size, width, height);
    const gfx_rect inner = fault_popup_inner(box, size, width);
    const int32_t room = inner.x1 - inner.x0 + 1;
    // Centred in the box as the screen shows it, not on the screen's middle column.
    const int32_t cx = (inner.x0 + inner.x1 + 1) / 2;
    const int32_t smallest = std::max(kSmallestSize, size * 3 / 4);

    // Each line on its own at the largest size down to three quarters that fits the box, in the
    // places the two lines have.
    // Two calls, not a loop over the lines: GCC 12 at -O2 with the address and undefined-behaviour
    // sanitizers compiled the loop so that both entries held the first line's size.
    const int32_t fitted[2] = {fitting_size(code1, size, smallest, room),
                               fitting_size(code2, size, smallest, room)};
    if (fitted[0] > 0 && fitted[1] > 0) {
        const float s = static_cast<float>(size);
        const int32_t y[2] = {static_cast<int32_t>(static_cast<float>(box.y0) + s / 3.5f),
                              static_cast<int32_t>(static_cast<float>(box.y0) + s + s / 3.0f)};
        l.count = 2;
        for (int i = 0; i < 2; ++i) {
            copy_line(l.line[i].text, code[i], line_bytes(code[i]));
            l.line[i].size = fitted[i];
            l.line[i].x = cx;
            // A line set smaller keeps the middle of its place.
            l.line[i].y = y[i] + (size - fitted[i]) / 2;
        }
        return l;
    }

    // A line too wide even at three quarters is split at a blank; the lines then share one size
    // at which every one fits the box's width and all of them its height.
    int32_t count = 0;
    for (int i = 0; i < 2; ++i) {
        const size_t n = line_bytes(code[i]);
        int32_t k = -1;
        if (fitted[i] == 0) k = split_point(code[i], smallest);
        if (k < 0) {
            copy_line(l.line[count].text, code[i], n);
            ++count;
        } else {
            copy_line(l.line[count].text, code[i], static_cast<size_t>(k));
            copy_line(l.line[count + 1].text, code[i] + k + 1, n - static_cast<size_t>(k) - 1);
            count += 2;
        }
    }
    const int32_t box_rows = box.y1 - box.y0 + 1 - 2 * std::max(2, size / 10);
    int32_t shared = kSmallestSize;
    for (int32_t s = size; s > kSmallestSize; --s) {
        const int32_t pitch = s + s / 20 + 1;
        bool fits = count * pitch <= box_rows;
        for (int32_t j = 0; j < count && fits; ++j)
            fits = width_of(l.line[j].text, s) <= room;
        if (fits) {
            shared = s;
            break;
        }
    }
    const int32_t pitch = shared + shared / 20 + 1;
    const int32_t top = (box.y0 + box.y1 + 1) / 2 - count * pitch / 2;
    l.count = count;
    for (int32_t j = 0; j < count; ++j) {
        l.line[j].size = shared;
        l.line[j].x = cx;
        l.line[j].y = top + j * pitch;
    }
    return l;
}

namespace {

void draw_line(const FaultPopupLayout::Line& line) {
    const int32_t w = gfx_width();
    const int32_t h = gfx_height();
    // Centred on x in the widest box symmetric about it, as labels are.
    const int32_t x0 = line.x > (w - 1) / 2 ? 2 * line.x - (w - 1) : 0;
    const int32_t x1 = line.x > (w - 1) / 2 ? w - 1 : 2 * line.x;
    gfx_text_box box{x0,          line.y, x1, h - 1, GFX_FACE_SANS, line.size, GFX_LAYER_FOREGROUND,
                     kTextColour, 1,      0,  0};
    if (line.y >= h) box.y1 = 2 * h - 1;
    gfx_draw_text(g_popup.object, &box, line.text, 100);
}

const FaultPopupLayout& layout_for(const char* const code[2], int32_t size) {
    bool same = size == g_popup.size;
    for (int i = 0; i < 2 && same; ++i)
        same = std::strncmp(code[i], g_popup.code[i], kMaxLineBytes) == 0;
    if (!same) {
        g_popup.size = size;
        for (int i = 0; i < 2; ++i)
            copy_line(g_popup.code[i], code[i], line_bytes(code[i]));
        g_popup.layout = fault_popup_layout(code[0], code[1], size, gfx_width(), gfx_height());
        ++g_popup.layout_version;
    }
    return g_popup.layout;
}

const gfx_image* kept_image() {
    return reinterpret_cast<const gfx_image*>(g_popup.kept.words);
}

bool kept_matches(const Kept& k, int32_t row, uint32_t colour, const gfx_rect& box) {
    return k.valid && k.row == row && k.colour == colour &&
           k.layout_version == g_popup.layout_version && k.fonts == gfx_fonts_generation() &&
           k.width == gfx_width() && k.height == gfx_height() && k.box.x0 == box.x0 &&
           k.box.y0 == box.y0 && k.box.x1 == box.x1 && k.box.y1 == box.y1;
}

// After the box was drawn: kept when all it drew lies in it and it fits.
void keep(int32_t row, uint32_t colour, const gfx_rect& box) {
    Kept& k = g_popup.kept;
    k.valid = false;
    gfx_rect pending{};
    if (!gfx_object_rects(g_popup.object, nullptr, &pending) || pending.x0 != box.x0 ||
        pending.y0 != box.y0 || pending.x1 != box.x1 || pending.y1 != box.y1)
        return;
    const auto w = static_cast<uint32_t>(box.x1 - box.x0 + 1);
    const auto h = static_cast<uint32_t>(box.y1 - box.y0 + 1);
    if (k.words == nullptr || static_cast<size_t>(w) * h > k.capacity) return;
    auto* bytes = reinterpret_cast<uint8_t*>(k.words);
    std::memset(bytes, 0, sizeof(gfx_image));
    for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<uint8_t>(w >> (8 * i));
        bytes[8 + i] = static_cast<uint8_t>(h >> (8 * i));
    }
    const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
    uint8_t* out = bytes + sizeof(gfx_image);
    for (int32_t y = box.y0; y <= box.y1; ++y) {
        const uint16_t* line = fg + static_cast<size_t>(y) * static_cast<size_t>(gfx_width());
        for (int32_t x = box.x0; x <= box.x1; ++x) {
            *out++ = static_cast<uint8_t>(line[x]);
            *out++ = static_cast<uint8_t>(line[x] >> 8);
        }
    }
    k = Kept{k.words,
             k.capacity,
             true,
             row,
             colour,
             g_popup.layout_version,
             gfx_fonts_generation(),
             gfx_width(),
             gfx_height(),
             box};
}

}  // namespace

void fault_popup_init() {
    if (g_popup.object < 0) g_popup.object = gfx_new_object_id();
    // Room for a box of the whole width and half the height of the screen; a larger one is
    // drawn afresh every frame.
    const size_t pixels = static_cast<size_t>(gfx_width()) * static_cast<size_t>(gfx_height()) / 2;
    if (pixels > g_popup.kept.capacity) {
        std::free(g_popup.kept.words);
        g_popup.kept.words =
            static_cast<uint32_t*>(std::malloc(sizeof(gfx_image) + pixels * sizeof(uint16_t)));
        g_popup.kept.capacity = g_popup.kept.words != nullptr ? pixels : 0;
    }
    g_popup.kept.valid = false;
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
    const char* code[2] = {fault_text(row, FAULT_CODE_1), fault_text(row, FAULT_CODE_2)};
    const size_t longest = std::max(line_bytes(code[0]), line_bytes(code[1]));
    const int32_t w = gfx_width();
    const int32_t h = gfx_height();
    // The sizes are those of the 216-row content area above the key bar; on a taller panel the
    // pop-up grows with it, as the gauge values under it do, instead of standing small among them.
    constexpr int32_t kLayoutContentRows = 216;
    const int32_t s = std::clamp(
        text_metrics_popup_font_size() * (h - key_bar_rows()) / kLayoutContentRows, 1, 255);
    const gfx_rect r = fault_popup_box(static_cast<int32_t>(longest), s, w, h);
    const auto colour = static_cast<uint16_t>(fault_table[row].colour);
    const FaultPopupLayout& l = layout_for(code, s);
    // The box as the layer holds it.
    const gfx_rect box{std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, w - 1),
                       std::min(r.y1, 2 * h - 1)};
    const bool keeping =
        gfx_shortcut(GFX_SHORTCUT_KEPT_BOX) && box.x0 <= box.x1 && box.y0 <= box.y1;
    if (keeping && kept_matches(g_popup.kept, row, colour, box)) {
        gfx_draw_image(g_popup.object, box.x0, box.y0, kept_image(), 100, 1, GFX_LAYER_FOREGROUND);
        return;
    }
    gfx_fill_rect(g_popup.object, r.x0, r.y0, r.x1, r.y1, colour, 100, GFX_LAYER_FOREGROUND);
    for (int32_t j = 0; j < l.count; ++j)
        draw_line(l.line[j]);
    if (keeping) keep(row, colour, box);
}
