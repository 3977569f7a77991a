// The clear-tile bits of the foreground.
#include "gfx/tiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

struct Tiles {
    uint32_t* bits = nullptr;  // GFX_TILE_WORDS per row
    int32_t width = 0, rows = 0;
};

Tiles g_tiles;

uint32_t* row_bits(int32_t y) {
    return g_tiles.bits + static_cast<size_t>(y) * GFX_TILE_WORDS;
}

bool clip(gfx_rect* r) {
    r->x0 = std::max(r->x0, 0);
    r->y0 = std::max(r->y0, 0);
    r->x1 = std::min(r->x1, g_tiles.width - 1);
    r->y1 = std::min(r->y1, g_tiles.rows - 1);
    return g_tiles.bits != nullptr && r->x0 <= r->x1 && r->y0 <= r->y1;
}

// Sets or clears bits t0..t1 of a row.
void set_range(uint32_t* bits, int32_t t0, int32_t t1, bool on) {
    for (int32_t w = t0 / 32; w <= t1 / 32; ++w) {
        const int32_t lo = std::max(t0, w * 32) - w * 32;
        const int32_t hi = std::min(t1, w * 32 + 31) - w * 32;
        const uint32_t mask = (hi == 31 ? ~0u : (1u << (hi + 1)) - 1u) & ~((1u << lo) - 1u);
        bits[w] = on ? bits[w] | mask : bits[w] & ~mask;
    }
}

}  // namespace

bool gfx_tiles_init(int32_t width, int32_t height) {
    std::free(g_tiles.bits);
    g_tiles = Tiles{};
    if (width <= 0 || height <= 0 || width > GFX_TILE_WORDS * 32 * GFX_TILE_PIXELS) return false;
    const size_t words = static_cast<size_t>(height) * 2 * GFX_TILE_WORDS;
    g_tiles.bits = static_cast<uint32_t*>(std::calloc(words, sizeof(uint32_t)));
    if (g_tiles.bits == nullptr) return false;
    g_tiles.width = width;
    g_tiles.rows = height * 2;
    return true;
}

void gfx_tiles_touched(const gfx_rect& in) {
    gfx_rect r = in;
    if (!clip(&r)) return;
    uint32_t keep[GFX_TILE_WORDS] = {~0u, ~0u, ~0u, ~0u};
    set_range(keep, r.x0 / GFX_TILE_PIXELS, r.x1 / GFX_TILE_PIXELS, false);
    for (int32_t y = r.y0; y <= r.y1; ++y) {
        uint32_t* bits = row_bits(y);
        for (int32_t w = 0; w < GFX_TILE_WORDS; ++w)
            bits[w] &= keep[w];
    }
}

void gfx_tiles_cleared(const gfx_rect& in) {
    gfx_rect r = in;
    if (!clip(&r)) return;
    // Tiles wholly inside are clear now. One only partly inside keeps its bit: still clear if it
    // was, unknown otherwise (looking at the rest of it would cost more than it saves: the
    // values erased here are drawn again over the same tiles).
    const int32_t full0 = (r.x0 + GFX_TILE_PIXELS - 1) / GFX_TILE_PIXELS;
    const int32_t full1 =
        r.x1 == g_tiles.width - 1 ? r.x1 / GFX_TILE_PIXELS : (r.x1 + 1) / GFX_TILE_PIXELS - 1;
    if (full0 > full1) return;
    uint32_t add[GFX_TILE_WORDS] = {};
    set_range(add, full0, full1, true);
    for (int32_t y = r.y0; y <= r.y1; ++y) {
        uint32_t* bits = row_bits(y);
        for (int32_t w = 0; w < GFX_TILE_WORDS; ++w)
            bits[w] |= add[w];
    }
}

const uint32_t* gfx_tiles_row(int32_t y) {
    return g_tiles.bits != nullptr && y >= 0 && y < g_tiles.rows ? row_bits(y) : nullptr;
}
