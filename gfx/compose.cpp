// The compositor: changed rectangles and the bottom panel into a back buffer.
#include <algorithm>
#include <cstring>

#include "gfx/canvas.h"
#include "gfx/changes.h"
#include "gfx/compose_span.h"
#include "gfx/objects.h"
#include "gfx/pixel.h"
#include "gfx/region.h"
#include "gfx/repeat.h"
#include "gfx/shortcuts.h"
#include "gfx/tiles.h"

#if defined(__arm__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace {

// What the panel rows of the buffer a change list stands for were last composed from.
struct PanelHeld {
    const uint16_t* back = nullptr;
    uint32_t generation = 0;
    uint32_t rows = 0;
};

// Pieces of the exact union: a present's changes rarely make more than a few dozen.
constexpr int32_t kMaxPieces = 1024;

struct Compose {
    uint32_t panel_rows = 0;
    uint32_t panel_rows_at_last_present = 0;
    // Counts the writes to what the panel pass reads: the panel page of the foreground and the
    // background under the panel, and the panel's height.
    uint32_t panel_generation = 1;
    PanelHeld held[GFX_CHANGE_LISTS];
    gfx_rect rects[GFX_MAX_CHANGES];
    gfx_rect pieces[kMaxPieces];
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

// While the three images sit in the cache, one AVX2 select over the whole of them outruns the
// split into copies of clear runs and selects of the rest (1.9 against 2.7 times a memcpy at 320
// pixels): every switch between the two restarts a loop and the hardware's prefetch stream, and
// a row's pattern of tiles, changing from row to row, defeats the branch predictor. Wider rows
// hold clear runs long enough for the copies to gain (1.5 against 1.9 at 800 pixels).
constexpr int32_t kVectorTilesFrom = 16 * GFX_TILE_PIXELS + 1;
#elif defined(__arm__)
// The board: the armhf baseline has no NEON, so the NEON loop lives in a file of its own built
// for it (compose_neon.cpp) and is taken where the kernel reports the unit. Otherwise the
// select works on pixel pairs: uadd16 of 1 carries out of exactly the halves that are 0xFFFF,
// setting their GE flags, and sel takes those halves from the background.
Span vector_span() {
    static const bool neon = (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
    return neon ? gfx_compose_span_neon : nullptr;
}

// Counted in the board's instructions, a clear tile copied costs less than one selected.
constexpr int32_t kVectorTilesFrom = 0;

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

constexpr int32_t kVectorTilesFrom = 0;
#endif

#ifndef HELM_SPAN_SCALAR
#define HELM_SPAN_SCALAR span_plain
#endif

struct Loop {
    Span span;
    int32_t min_copy_tiles;
    const uint32_t* tiles;  // the clear-tile bits of foreground row 0, rows one after the other
};

Loop current_loop() {
    const Span v = gfx_shortcut(GFX_SHORTCUT_VECTORS) ? vector_span() : nullptr;
    const bool use_tiles = gfx_shortcut(GFX_SHORTCUT_CLEAR_TILES) &&
                           (v == nullptr || g_canvas.width >= kVectorTilesFrom);
    const uint32_t* tiles = use_tiles ? gfx_tiles_row(0) : nullptr;
    return v != nullptr ? Loop{v, 4, tiles} : Loop{HELM_SPAN_SCALAR, 1, tiles};
}

// How far a row's clear tiles reach: all of it, none of it, or some.
enum class RowTiles { all, none, mixed };

// The bits a row of this canvas has.
struct RowMask {
    uint32_t full[GFX_TILE_WORDS] = {};
    int32_t words = 0;
};

RowMask row_mask(int32_t width) {
    RowMask m;
    const int32_t tiles = (width + GFX_TILE_PIXELS - 1) / GFX_TILE_PIXELS;
    m.words = (tiles + 31) / 32;
    for (int32_t w = 0; w < m.words; ++w) {
        const int32_t in_word = std::min(32, tiles - w * 32);
        m.full[w] = in_word == 32 ? ~0u : (1u << in_word) - 1u;
    }
    return m;
}

RowTiles classify(const uint32_t* bits, const RowMask& m) {
    if (bits == nullptr) return RowTiles::none;
    uint32_t any = 0, missing = 0;
    for (int32_t w = 0; w < m.words; ++w) {
        any |= bits[w] & m.full[w];
        missing |= ~bits[w] & m.full[w];
    }
    return missing == 0 ? RowTiles::all : (any != 0 ? RowTiles::mixed : RowTiles::none);
}

// The first tile from t on (below limit) whose bit is `clear`; limit when there is none.
int32_t next_tile(const uint32_t* bits, int32_t t, int32_t limit, bool clear) {
    while (t < limit) {
        const int32_t w = t / 32;
        uint32_t word = clear ? bits[w] : ~bits[w];
        word &= ~0u << (t % 32);
        if (word != 0) return std::min(limit, w * 32 + __builtin_ctz(word));
        t = (w + 1) * 32;
    }
    return limit;
}

// Pixels x0..x1 of one row (x0 even, x1 odd): runs of clear tiles copied from the background,
// the rest selected. The vector loops select nearly as fast as a copy, so for them a short
// clear run is not worth splitting the span: only runs of min_tiles tiles or more are copied.
void compose_row(Span span, uint16_t* dst, const uint16_t* fg, const uint16_t* bg,
                 const uint32_t* bits, int32_t x0, int32_t x1, int32_t min_tiles) {
    const auto select = [&](int32_t from, int32_t to) {
        if (from <= to) span(dst + from, fg + from, bg + from, static_cast<size_t>(to - from + 1));
    };
    if (bits == nullptr) {
        select(x0, x1);
        return;
    }
    const int32_t limit = x1 / GFX_TILE_PIXELS + 1;
    int32_t select_from = x0;
    int32_t t = next_tile(bits, x0 / GFX_TILE_PIXELS, limit, true);
    while (t < limit) {
        const int32_t end_tile = next_tile(bits, t, limit, false);
        const int32_t from = std::max(x0, t * GFX_TILE_PIXELS);
        const int32_t to = std::min(x1, end_tile * GFX_TILE_PIXELS - 1);
        if (end_tile - t >= min_tiles || (from == x0 && to == x1)) {
            select(select_from, from - 1);
            std::memcpy(dst + from, bg + from, static_cast<size_t>(to - from + 1) * 2);
            select_from = to + 1;
        }
        t = next_tile(bits, end_tile, limit, true);
    }
    select(select_from, x1);
}

// Rows first..last of the screen from foreground rows starting at fg_first, full width. Runs of
// rows that are wholly clear, or have no clear tile, lie end to end in all three images and go
// as one long copy or span, which keeps the loops in their steady state.
void compose_full_rows(const Loop& loop, uint16_t* back, int32_t first, int32_t last,
                       int32_t fg_first) {
    const int32_t w = g_canvas.width;
    const RowMask mask = row_mask(w);
    const auto row_off = [w](int32_t y) { return static_cast<size_t>(y) * static_cast<size_t>(w); };
    const auto bits_of = [&](int32_t y) {
        return loop.tiles != nullptr
                   ? loop.tiles + static_cast<size_t>(fg_first + (y - first)) * GFX_TILE_WORDS
                   : nullptr;
    };
    int32_t y = first;
    RowTiles kind = classify(bits_of(y), mask);
    while (y <= last) {
        if (kind == RowTiles::mixed) {
            compose_row(loop.span, back + row_off(y),
                        gfx_layer_row(GFX_LAYER_FOREGROUND, fg_first + (y - first)),
                        gfx_layer_row(GFX_LAYER_BACKGROUND, y), bits_of(y), 0, w - 1,
                        loop.min_copy_tiles);
            ++y;
            if (y <= last) kind = classify(bits_of(y), mask);
            continue;
        }
        int32_t end = y;
        RowTiles next = kind;
        while (end < last && (next = classify(bits_of(end + 1), mask)) == kind)
            ++end;
        const size_t n = row_off(end - y + 1);
        uint16_t* dst = back + row_off(y);
        const uint16_t* bg = gfx_layer_row(GFX_LAYER_BACKGROUND, y);
        if (kind == RowTiles::all) {
            std::memcpy(dst, bg, n * 2);
        } else {
            loop.span(dst, gfx_layer_row(GFX_LAYER_FOREGROUND, fg_first + (y - first)), bg, n);
        }
        y = end + 1;
        kind = next;
    }
}

void compose_rect(const Loop& loop, uint16_t* back, const gfx_rect& r) {
    const int32_t w = g_canvas.width;
    // Whole pixel pairs, so the copy can work on 32-bit words.
    const int32_t x0 = r.x0 & ~1;
    const int32_t x1 = std::min(r.x1 | 1, w - 1);
    if (x0 == 0 && x1 == w - 1) {
        compose_full_rows(loop, back, r.y0, r.y1, r.y0);
        return;
    }
    for (int32_t y = r.y0; y <= r.y1; ++y) {
        const size_t off = static_cast<size_t>(y) * static_cast<size_t>(w);
        const uint32_t* bits =
            loop.tiles != nullptr ? loop.tiles + static_cast<size_t>(y) * GFX_TILE_WORDS : nullptr;
        compose_row(loop.span, back + off, g_canvas.foreground + off, g_canvas.background + off,
                    bits, x0, x1, loop.min_copy_tiles);
    }
}

void compose_panel(const Loop& loop, uint16_t* back, uint32_t rows) {
    // Screen rows H-p..H-1 over panel rows H..H+p-1.
    const int32_t h = g_canvas.height;
    const int32_t first = h - static_cast<int32_t>(rows);
    compose_full_rows(loop, back, first, h - 1, h);
}

// Every change lies on the screen, so one that covers all of it absorbs the others: the merge
// would end with that single rectangle. A full redraw marks the screen twice per list (both
// layers cleared), and the merge's grid would otherwise be set up and walked for nothing.
bool covers_screen(const gfx_rect& r) {
    return r.x0 <= 0 && r.y0 <= 0 && r.x1 >= g_canvas.width - 1 && r.y1 >= g_canvas.height - 1;
}

// The rectangles to compose: the whole screen, the exact union's pieces (in pieces) or the
// merge's boxes (in rects). Returns their count and where they are.
int32_t changes_to_compose(gfx_rect* rects, gfx_rect* pieces, const gfx_rect** out) {
    const int32_t n = gfx_changes_take(rects);
    *out = rects;
    for (int32_t i = 0; i < n; ++i) {
        if (covers_screen(rects[i])) {
            rects[0] = rects[i];
            return 1;
        }
    }
    if (gfx_shortcut(GFX_SHORTCUT_EXACT_CHANGES)) {
        const int32_t m = gfx_union_changes(rects, n, pieces, kMaxPieces);
        if (m >= 0) {
            *out = pieces;
            return m;
        }
    }
    return gfx_merge_changes(rects, n);
}

}  // namespace

void gfx_compose_reset() {
    g_compose.panel_rows = g_compose.panel_rows_at_last_present = 0;
    ++g_compose.panel_generation;
    for (PanelHeld& h : g_compose.held)
        h = PanelHeld{};
}

void gfx_compose_layer_written(int32_t layer, const gfx_rect& r) {
    const int32_t h = g_canvas.height;
    const auto p = static_cast<int32_t>(g_compose.panel_rows);
    if (p == 0) return;  // showing it later changes its height
    const bool read =
        layer == GFX_LAYER_BACKGROUND ? r.y1 >= h - p && r.y0 < h : r.y1 >= h && r.y0 < h + p;
    if (read) ++g_compose.panel_generation;
}

void gfx_set_panel_height(uint32_t rows) {
    rows = std::min(rows, static_cast<uint32_t>(std::max(g_canvas.height, 0)));
    if (rows != g_compose.panel_rows) ++g_compose.panel_generation;
    g_compose.panel_rows = rows;
}

uint32_t gfx_panel_height() {
    return g_compose.panel_rows;
}

void gfx_compose(uint16_t* back) {
    gfx_region_flush();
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
        const Loop loop = current_loop();
        const gfx_rect* rects = nullptr;
        const int32_t n = changes_to_compose(g_compose.rects, g_compose.pieces, &rects);
        // The panel pass writes the rows under the panel; composing them first is for nothing.
        const bool held = gfx_shortcut(GFX_SHORTCUT_PANEL_HELD);
        const int32_t last_row = held ? h - 1 - static_cast<int32_t>(p) : h - 1;
        for (int32_t i = 0; i < n; ++i) {
            gfx_rect r = rects[i];
            r.y1 = std::min(r.y1, last_row);
            if (r.y0 <= r.y1) compose_rect(loop, back, r);
        }
        PanelHeld& done = g_compose.held[gfx_change_list_index()];
        const PanelHeld now{back, g_compose.panel_generation, p};
        const bool same =
            done.back == now.back && done.generation == now.generation && done.rows == now.rows;
        if (p > 0 && !(held && same)) compose_panel(loop, back, p);
        done = now;
    }
    gfx_changes_advance();
    gfx_objects_commit();
}
