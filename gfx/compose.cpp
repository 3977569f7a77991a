// The compositor: changed rectangles and the bottom panel into a back buffer.
#include <algorithm>

#include "gfx/canvas.h"
#include "gfx/changes.h"
#include "gfx/objects.h"
#include "gfx/pixel.h"

namespace {

struct Compose {
    uint32_t panel_rows = 0;
    uint32_t panel_rows_at_last_present = 0;
    gfx_rect rects[GFX_MAX_CHANGES];
};

Compose g_compose;

// dst = fg unless that is transparent, then bg. Written as a plain select so that the compiler
// turns it into vector compares and blends (this file is built with the vectoriser's full cost
// model); pixel pairs are the smallest unit the callers hand in.
void compose_span(uint16_t* __restrict dst, const uint16_t* __restrict fg,
                  const uint16_t* __restrict bg, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Both loads are unconditional so that the select needs no masked load.
        const uint16_t f = fg[i];
        const uint16_t b = bg[i];
        dst[i] = f == GFX_TRANSPARENT ? b : f;
    }
}

void compose_rect(uint16_t* back, const gfx_rect& r) {
    const int32_t w = g_canvas.width;
    // Whole pixel pairs, so the copy can work on 32-bit words.
    const int32_t x0 = r.x0 & ~1;
    const int32_t x1 = std::min(r.x1 | 1, w - 1);
    const size_t n = static_cast<size_t>(x1) - static_cast<size_t>(x0) + 1;
    for (int32_t y = r.y0; y <= r.y1; ++y) {
        const size_t off =
            static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x0);
        compose_span(back + off, g_canvas.foreground + off, g_canvas.background + off, n);
    }
}

void compose_panel(uint16_t* back, uint32_t rows) {
    const int32_t w = g_canvas.width;
    const int32_t h = g_canvas.height;
    for (int32_t r = h - static_cast<int32_t>(rows); r < h; ++r) {
        const int32_t src = h + (r - (h - static_cast<int32_t>(rows)));
        compose_span(back + static_cast<size_t>(r) * w, gfx_layer_row(GFX_LAYER_FOREGROUND, src),
                     gfx_layer_row(GFX_LAYER_BACKGROUND, r), static_cast<size_t>(w));
    }
}

}  // namespace

void gfx_compose_reset() {
    g_compose.panel_rows = g_compose.panel_rows_at_last_present = 0;
}

void gfx_set_panel_height(uint32_t rows) {
    g_compose.panel_rows = std::min(rows, static_cast<uint32_t>(std::max(g_canvas.height, 0)));
}

uint32_t gfx_panel_height() {
    return g_compose.panel_rows;
}

void gfx_compose(uint16_t* back) {
    const int32_t h = g_canvas.height;
    const uint32_t p = g_compose.panel_rows;
    const uint32_t before = g_compose.panel_rows_at_last_present;
    // What a shrinking panel uncovers must be recomposed from the screen rows.
    if (p < before) {
        gfx_mark_changed(0, h - static_cast<int32_t>(before) - 1, g_canvas.width - 1,
                         h - static_cast<int32_t>(p) - 1);
    }
    g_compose.panel_rows_at_last_present = p;

    if (back != nullptr && g_canvas.width > 0) {
        const int32_t n = gfx_merge_changes(g_compose.rects, gfx_changes_take(g_compose.rects));
        for (int32_t i = 0; i < n; ++i)
            compose_rect(back, g_compose.rects[i]);
        if (p > 0) compose_panel(back, p);
    }
    gfx_changes_advance();
    gfx_objects_commit();
}
