// The compositor: changed rectangles and the bottom panel into a back buffer.
#include <algorithm>
#include <cstring>

#include "gfx/canvas.h"
#include "gfx/changes.h"
#include "gfx/compose_span.h"
#include "gfx/objects.h"
#include "gfx/pixel.h"
#include "gfx/repeat.h"
#include "gfx/shortcuts.h"
#include "gfx/tiles.h"

#if defined(__arm__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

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

using Span = void (*)(uint16_t*, const uint16_t*, const uint16_t*, size_t);

[[maybe_unused]] void span_plain(uint16_t* __restrict dst, const uint16_t* __restrict fg,
                                 const uint16_t* __restrict bg, size_t n) {
    span_loop(dst, fg, bg, n);
}

#if defined(__x86_64__)
// The build machine and the simulator: 256-bit vectors where the processor has them, chosen
// once at run time (a plain test rather than an ifunc, which the sanitizers cannot start).
[[gnu::target("avx2")]] void span_avx2(uint16_t* __restrict dst, const uint16_t* __restrict fg,
                                       const uint16_t* __restrict bg, size_t n) {
    span_loop(dst, fg, bg, n);
}

Span vector_span() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? span_avx2 : nullptr;
}
#elif defined(__arm__)
// The board: the armhf baseline has no NEON, so the NEON loop lives in a file of its own built
// for it (compose_neon.cpp) and is taken where the kernel reports the unit. Otherwise the
// select works on pixel pairs: uadd16 of 1 carries out of exactly the halves that are 0xFFFF,
// setting their GE flags, and sel takes those halves from the background.
Span vector_span() {
    static const bool neon = (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
    return neon ? gfx_compose_span_neon : nullptr;
}

#if defined(__ARM_FEATURE_SIMD32)
void span_pairs(uint16_t* __restrict dst, const uint16_t* __restrict fg,
                const uint16_t* __restrict bg, size_t n) {
    // Spans start on an even pixel of 4-byte aligned rows and hold whole pairs.
    auto* d = reinterpret_cast<uint32_t*>(dst);
    const auto* f = reinterpret_cast<const uint32_t*>(fg);
    const auto* b = reinterpret_cast<const uint32_t*>(bg);
    const uint32_t one = 0x00010001u;
    for (size_t i = 0; i < n / 2; ++i) {
        uint32_t out;
        asm("uadd16 %0, %1, %3\n\tsel %0, %2, %1" : "=&r"(out) : "r"(f[i]), "r"(b[i]), "r"(one));
        d[i] = out;
    }
    if ((n & 1) != 0) span_loop(dst + n - 1, fg + n - 1, bg + n - 1, 1);
}
#define HELM_SPAN_SCALAR span_pairs
#endif
#else
Span vector_span() {
    return nullptr;
}
#endif

#ifndef HELM_SPAN_SCALAR
#define HELM_SPAN_SCALAR span_plain
#endif

Span current_span() {
    const Span v = gfx_shortcut(GFX_SHORTCUT_VECTORS) ? vector_span() : nullptr;
    return v != nullptr ? v : HELM_SPAN_SCALAR;
}

// How far a row's clear tiles reach: all of it, none of it, or some.
enum class RowTiles { all, none, mixed };

RowTiles classify(const uint32_t* bits, int32_t tiles) {
    if (bits == nullptr) return RowTiles::none;
    bool any = false, every = true;
    for (int32_t w = 0; w * 32 < tiles; ++w) {
        const int32_t in_word = std::min(32, tiles - w * 32);
        const uint32_t mask = in_word == 32 ? ~0u : (1u << in_word) - 1u;
        const uint32_t b = bits[w] & mask;
        any = any || b != 0;
        every = every && b == mask;
    }
    return every ? RowTiles::all : (any ? RowTiles::mixed : RowTiles::none);
}

bool tile_clear(const uint32_t* bits, int32_t t) {
    return (bits[t / 32] >> (t % 32) & 1u) != 0;
}

// Pixels x0..x1 of one row (x0 even, x1 odd): clear tiles copied from the background, the rest
// selected.
void compose_row(Span span, uint16_t* dst, const uint16_t* fg, const uint16_t* bg,
                 const uint32_t* bits, int32_t x0, int32_t x1) {
    if (bits == nullptr) {
        span(dst + x0, fg + x0, bg + x0, static_cast<size_t>(x1 - x0 + 1));
        return;
    }
    for (int32_t x = x0; x <= x1;) {
        const int32_t t = x / GFX_TILE_PIXELS;
        const bool clear = tile_clear(bits, t);
        int32_t last = t;
        while ((last + 1) * GFX_TILE_PIXELS <= x1 && tile_clear(bits, last + 1) == clear)
            ++last;
        const int32_t end = std::min(x1, last * GFX_TILE_PIXELS + GFX_TILE_PIXELS - 1);
        const size_t n = static_cast<size_t>(end - x + 1);
        if (clear) {
            std::memcpy(dst + x, bg + x, n * 2);
        } else {
            span(dst + x, fg + x, bg + x, n);
        }
        x = end + 1;
    }
}

const uint32_t* tiles_of(int32_t fg_row) {
    return gfx_shortcut(GFX_SHORTCUT_CLEAR_TILES) ? gfx_tiles_row(fg_row) : nullptr;
}

// Rows first..last of the screen from foreground rows starting at fg_first, full width. Runs of
// rows that are wholly clear, or have no clear tile, lie end to end in all three images and go
// as one long copy or span, which keeps the loops in their steady state.
void compose_full_rows(Span span, uint16_t* back, int32_t first, int32_t last, int32_t fg_first) {
    const int32_t w = g_canvas.width;
    const int32_t tiles = (w + GFX_TILE_PIXELS - 1) / GFX_TILE_PIXELS;
    const auto row_off = [w](int32_t y) { return static_cast<size_t>(y) * static_cast<size_t>(w); };
    int32_t y = first;
    while (y <= last) {
        const uint32_t* bits = tiles_of(fg_first + (y - first));
        const RowTiles kind = classify(bits, tiles);
        if (kind == RowTiles::mixed) {
            compose_row(span, back + row_off(y),
                        gfx_layer_row(GFX_LAYER_FOREGROUND, fg_first + (y - first)),
                        gfx_layer_row(GFX_LAYER_BACKGROUND, y), bits, 0, w - 1);
            ++y;
            continue;
        }
        int32_t end = y;
        while (end < last && classify(tiles_of(fg_first + (end + 1 - first)), tiles) == kind)
            ++end;
        const size_t n = row_off(end - y + 1);
        uint16_t* dst = back + row_off(y);
        const uint16_t* bg = gfx_layer_row(GFX_LAYER_BACKGROUND, y);
        if (kind == RowTiles::all) {
            std::memcpy(dst, bg, n * 2);
        } else {
            span(dst, gfx_layer_row(GFX_LAYER_FOREGROUND, fg_first + (y - first)), bg, n);
        }
        y = end + 1;
    }
}

void compose_rect(Span span, uint16_t* back, const gfx_rect& r) {
    const int32_t w = g_canvas.width;
    // Whole pixel pairs, so the copy can work on 32-bit words.
    const int32_t x0 = r.x0 & ~1;
    const int32_t x1 = std::min(r.x1 | 1, w - 1);
    if (x0 == 0 && x1 == w - 1) {
        compose_full_rows(span, back, r.y0, r.y1, r.y0);
        return;
    }
    for (int32_t y = r.y0; y <= r.y1; ++y) {
        const size_t off = static_cast<size_t>(y) * static_cast<size_t>(w);
        compose_row(span, back + off, g_canvas.foreground + off, g_canvas.background + off,
                    tiles_of(y), x0, x1);
    }
}

void compose_panel(Span span, uint16_t* back, uint32_t rows) {
    // Screen rows H-p..H-1 over panel rows H..H+p-1.
    const int32_t h = g_canvas.height;
    const int32_t first = h - static_cast<int32_t>(rows);
    compose_full_rows(span, back, first, h - 1, h);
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
    gfx_repeat_flush();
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
        const Span span = current_span();
        const int32_t n = merged_changes(g_compose.rects);
        for (int32_t i = 0; i < n; ++i)
            compose_rect(span, back, g_compose.rects[i]);
        if (p > 0) compose_panel(span, back, p);
    }
    gfx_changes_advance();
    gfx_objects_commit();
}
