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
// model). The loop reads two layers and writes one buffer, so it runs at the memory's speed
// once vectorised; wider vectors still gain where the layers sit in the cache.
[[gnu::always_inline]] inline void span_loop(uint16_t* __restrict dst,
                                             const uint16_t* __restrict fg,
                                             const uint16_t* __restrict bg, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Both loads are unconditional so that the select needs no masked load.
        const uint16_t f = fg[i];
        const uint16_t b = bg[i];
        dst[i] = f == GFX_TRANSPARENT ? b : f;
    }
}

#if defined(__x86_64__)
// The build machine and the simulator: 256-bit vectors where the processor has them, chosen
// once at run time (a plain test rather than an ifunc, which the sanitizers cannot start).
[[gnu::target("avx2")]] void span_avx2(uint16_t* __restrict dst, const uint16_t* __restrict fg,
                                       const uint16_t* __restrict bg, size_t n) {
    span_loop(dst, fg, bg, n);
}

void span_plain(uint16_t* __restrict dst, const uint16_t* __restrict fg,
                const uint16_t* __restrict bg, size_t n) {
    span_loop(dst, fg, bg, n);
}

void compose_span(uint16_t* dst, const uint16_t* fg, const uint16_t* bg, size_t n) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    (avx2 ? span_avx2 : span_plain)(dst, fg, bg, n);
}
#else
void compose_span(uint16_t* __restrict dst, const uint16_t* __restrict fg,
                  const uint16_t* __restrict bg, size_t n) {
    span_loop(dst, fg, bg, n);
}
#endif

void compose_rect(uint16_t* back, const gfx_rect& r) {
    const int32_t w = g_canvas.width;
    // Whole pixel pairs, so the copy can work on 32-bit words.
    const int32_t x0 = r.x0 & ~1;
    const int32_t x1 = std::min(r.x1 | 1, w - 1);
    const size_t n = static_cast<size_t>(x1) - static_cast<size_t>(x0) + 1;
    // Full rows lie end to end in all three images: one long span instead of a short one per
    // row keeps the vector loop in its steady state.
    if (n == static_cast<size_t>(w)) {
        const size_t off = static_cast<size_t>(r.y0) * n;
        compose_span(back + off, g_canvas.foreground + off, g_canvas.background + off,
                     n * static_cast<size_t>(r.y1 - r.y0 + 1));
        return;
    }
    for (int32_t y = r.y0; y <= r.y1; ++y) {
        const size_t off =
            static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x0);
        compose_span(back + off, g_canvas.foreground + off, g_canvas.background + off, n);
    }
}

void compose_panel(uint16_t* back, uint32_t rows) {
    const int32_t w = g_canvas.width;
    const int32_t h = g_canvas.height;
    // Screen rows H-p..H-1 over panel rows H..H+p-1: both runs of rows are contiguous.
    const int32_t first = h - static_cast<int32_t>(rows);
    compose_span(back + static_cast<size_t>(first) * static_cast<size_t>(w),
                 gfx_layer_row(GFX_LAYER_FOREGROUND, h), gfx_layer_row(GFX_LAYER_BACKGROUND, first),
                 static_cast<size_t>(w) * rows);
}

// Every change lies on the screen, so one that covers all of it absorbs the others: the merge
// would end with that single rectangle. A full redraw marks the screen twice per list (both
// layers cleared), and the merge's grid would otherwise be set up and walked for nothing.
bool covers_screen(const gfx_rect& r) {
    return r.x0 <= 0 && r.y0 <= 0 && r.x1 >= g_canvas.width - 1 && r.y1 >= g_canvas.height - 1;
}

int32_t merged_changes(gfx_rect* rects) {
    const int32_t n = gfx_changes_take(rects);
    for (int32_t i = 0; i < n; ++i) {
        if (covers_screen(rects[i])) {
            rects[0] = rects[i];
            return 1;
        }
    }
    return gfx_merge_changes(rects, n);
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
        const int32_t n = merged_changes(g_compose.rects);
        for (int32_t i = 0; i < n; ++i)
            compose_rect(back, g_compose.rects[i]);
        if (p > 0) compose_panel(back, p);
    }
    gfx_changes_advance();
    gfx_objects_commit();
}
