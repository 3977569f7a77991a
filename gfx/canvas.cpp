// The layers and the fill primitives.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx/canvas.h"
#include "gfx/changes.h"
#include "gfx/objects.h"
#include "gfx/pixel.h"
#include "gfx/region.h"
#include "gfx/repeat.h"
#include "gfx/tiles.h"

GfxCanvas g_canvas;
const GfxBlendTable gfx_blend_table = gfx_make_blend_table();

namespace {

// Wide enough for any panel this program drives, small enough that sizes never overflow.
constexpr int32_t kMaxSide = 4096;

// A run of one colour. Black and the foreground's transparent value have two equal bytes: a
// byte fill, which the C library does with its widest stores. Other colours go as pixel pairs,
// eight at a time: the board's core stores one 32-bit word where it would store two halves.
void fill_run(uint16_t* p, size_t n, uint16_t colour) {
    if ((colour & 0xFF) == (colour >> 8)) {
        std::memset(p, colour & 0xFF, n * 2);
        return;
    }
    if (n > 0 && (reinterpret_cast<uintptr_t>(p) & 2) != 0) {
        *p++ = colour;
        --n;
    }
    const uint32_t pair = static_cast<uint32_t>(colour) * 0x10001u;
    auto* words = reinterpret_cast<uint32_t*>(p);
    const size_t pairs = n / 2;
    size_t i = 0;
    for (; i + 8 <= pairs; i += 8) {
        for (size_t k = 0; k < 8; ++k)
            words[i + k] = pair;
    }
    for (; i < pairs; ++i)
        words[i] = pair;
    if ((n & 1) != 0) p[n - 1] = colour;
}

void paint_rect(const gfx_rect& r, uint16_t colour, int32_t opacity, int32_t layer) {
    const size_t n = static_cast<size_t>(r.x1) - static_cast<size_t>(r.x0) + 1;
    gfx_compose_layer_written(layer, r);
    if (opacity >= 100) {
        for (int32_t y = r.y0; y <= r.y1; ++y)
            fill_run(gfx_layer_row(layer, y) + r.x0, n, colour);
        gfx_repeat_wrote(r);
        if (layer == GFX_LAYER_BACKGROUND) return;
        if (colour == GFX_TRANSPARENT) {
            gfx_tiles_cleared(r);
        } else {
            gfx_tiles_touched(r);
        }
        return;
    }
    const uint32_t a = gfx_opacity_weight(opacity);
    for (int32_t y = r.y0; y <= r.y1; ++y) {
        uint16_t* row = gfx_layer_row(layer, y) + r.x0;
        const uint16_t* under = gfx_under_row(layer, y);
        if (under != nullptr) under += r.x0;
        for (size_t i = 0; i < n; ++i)
            gfx_blend_into(row + i, under != nullptr ? under + i : nullptr, colour, a);
    }
    gfx_repeat_wrote(r);
    if (layer != GFX_LAYER_BACKGROUND) gfx_tiles_touched(r);
}

// Layers start on a cache line, as the framebuffer's pages do: the compositor's widest vectors
// are a line each, and one that straddles two costs as much as two.
uint16_t* zeroed_layer(size_t pixels) {
    constexpr size_t kLine = 64;
    const size_t bytes = (pixels * sizeof(uint16_t) + kLine - 1) / kLine * kLine;
    void* p = std::aligned_alloc(kLine, bytes);
    if (p != nullptr) std::memset(p, 0, bytes);
    return static_cast<uint16_t*>(p);
}

}  // namespace

// The lower limit is twice the screen height because the panel page lies below the screen rows: at
// 320 x 240, y may reach 479. A rectangle wholly outside ends up inverted and returns false.
bool gfx_canvas_clip(gfx_rect* r) {
    if (g_canvas.width == 0) return false;
    r->x0 = std::max(r->x0, 0);
    r->y0 = std::max(r->y0, 0);
    r->x1 = std::min(r->x1, g_canvas.width - 1);
    r->y1 = std::min(r->y1, 2 * g_canvas.height - 1);
    return r->x0 <= r->x1 && r->y0 <= r->y1;
}

bool gfx_canvas_init(int32_t width, int32_t height) {
    std::free(g_canvas.background);
    std::free(g_canvas.foreground);
    g_canvas = GfxCanvas{};
    gfx_changes_init(0, 0);
    gfx_tiles_init(0, 0);
    gfx_region_reset();
    gfx_repeat_reset();
    gfx_objects_reset();
    gfx_compose_reset();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || width % 2 != 0)
        return false;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
    auto* bg = zeroed_layer(pixels);
    auto* fg = zeroed_layer(pixels);
    if (bg == nullptr || fg == nullptr || !gfx_changes_init(width, height) ||
        !gfx_tiles_init(width, height)) {
        std::free(bg);
        std::free(fg);
        gfx_changes_init(0, 0);
        gfx_tiles_init(0, 0);
        return false;
    }
    g_canvas = GfxCanvas{width, height, bg, fg};
    return true;
}

int32_t gfx_width() {
    return g_canvas.width;
}
int32_t gfx_height() {
    return g_canvas.height;
}

const uint16_t* gfx_layer_pixels(int32_t layer) {
    // Whoever reads the layers sees them with everything drawn so far, put off or not.
    gfx_region_flush();
    gfx_repeat_flush();
    return layer == GFX_LAYER_BACKGROUND ? g_canvas.background : g_canvas.foreground;
}

void gfx_fill_layer(uint16_t colour, int32_t layer) {
    gfx_repeat_flush();
    if (g_canvas.width == 0) return;
    const gfx_rect screen{0, 0, g_canvas.width - 1, g_canvas.height - 1};
    gfx_region_before(GfxOp{}, screen);
    paint_rect(screen, colour, 100, layer);
    gfx_region_after(GfxOp{}, screen);
    gfx_mark_changed(0, 0, g_canvas.width - 1, g_canvas.height - 1);
}

void gfx_clear(uint16_t background_colour, uint16_t foreground_colour) {
    gfx_fill_layer(background_colour, GFX_LAYER_BACKGROUND);
    gfx_fill_layer(foreground_colour, GFX_LAYER_FOREGROUND);
}

void gfx_fill_rect(int32_t object_id, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   uint16_t colour, int32_t opacity, int32_t layer) {
    gfx_rect r{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    if (opacity <= 0 || !gfx_canvas_clip(&r)) {
        gfx_repeat_flush();
        return;
    }
    GfxOp op;
    op.kind = GfxOpKind::fill;
    op.object_id = object_id;
    op.rect = r;
    op.colour = colour;
    op.opacity = opacity;
    op.layer = layer;
    if (gfx_region_before(op, r)) return;
    gfx_fill_rect_now(object_id, r, colour, opacity, layer);
    gfx_region_after(op, r);
}

void gfx_fill_rect_now(int32_t object_id, const gfx_rect& r, uint16_t colour, int32_t opacity,
                       int32_t layer) {
    gfx_repeat_before_fill(r, opacity, layer);
    gfx_mark_changed(r.x0, r.y0, r.x1, r.y1);
    gfx_object_extend(object_id, r.x0, r.y0, r.x1, r.y1);
    paint_rect(r, colour, opacity, layer);
}

void gfx_erase_object(int32_t object_id, uint16_t colour, int32_t layer) {
    // Put off or not, the erase comes after whatever a repeated region put off that it touches.
    gfx_rect shown{};
    if (gfx_object_rects(object_id, &shown, nullptr) && gfx_canvas_clip(&shown))
        gfx_region_before(GfxOp{}, shown);
    if (!gfx_repeat_defer_erase(object_id, colour, layer)) gfx_erase_now(object_id, colour, layer);
}

void gfx_erase_now(int32_t object_id, uint16_t colour, int32_t layer) {
    gfx_rect shown{};
    if (!gfx_object_rects(object_id, &shown, nullptr) || shown.x0 >= g_canvas.width) return;
    gfx_rect r = shown;
    if (gfx_canvas_clip(&r)) {
        gfx_region_before(GfxOp{}, r);
        paint_rect(r, colour, 100, layer);
        gfx_region_after(GfxOp{}, r);
        gfx_repeat_erased(object_id, colour, layer, r);
    }
    gfx_mark_changed(shown.x0, shown.y0, shown.x1, shown.y1);
}
