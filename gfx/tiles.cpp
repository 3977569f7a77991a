// The clear-tile bits of the foreground.
#include "gfx/tiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx/pixel.h"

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

bool tile_is_clear(const uint16_t* row, int32_t tile) {
    const int32_t x0 = tile * GFX_TILE_PIXELS;
    const int32_t x1 = std::min(x0 + GFX_TILE_PIXELS, g_tiles.width);
    for (int32_t x = x0; x < x1; ++x) {
        if (row[x] != GFX_TRANSPARENT) return false;
    }
    return true;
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
    const int32_t t0 = r.x0 / GFX_TILE_PIXELS, t1 = r.x1 / GFX_TILE_PIXELS;
    for (int32_t y = r.y0; y <= r.y1; ++y)
        set_range(row_bits(y), t0, t1, false);
}

void gfx_tiles_cleared(const gfx_rect& in) {
    gfx_rect r = in;
    if (!clip(&r)) return;
    // Tiles wholly inside are clear now; one only partly inside is clear if the rest of it was.
    const int32_t first = r.x0 / GFX_TILE_PIXELS, last = r.x1 / GFX_TILE_PIXELS;
    const bool first_partial = r.x0 % GFX_TILE_PIXELS != 0;
    const bool last_partial = (r.x1 + 1) % GFX_TILE_PIXELS != 0 && r.x1 != g_tiles.width - 1;
    for (int32_t y = r.y0; y <= r.y1; ++y) {
        uint32_t* bits = row_bits(y);
        const int32_t full0 = first + (first_partial ? 1 : 0);
        const int32_t full1 = last - (last_partial ? 1 : 0);
        if (full0 <= full1) set_range(bits, full0, full1, true);
        const uint16_t* row = gfx_layer_row(GFX_LAYER_FOREGROUND, y);
        for (int32_t t : {first, last}) {
            const bool partial = (t == first && first_partial) || (t == last && last_partial);
            const bool known = (bits[t / 32] >> (t % 32) & 1u) != 0;
            if (partial && !known && tile_is_clear(row, t)) set_range(bits, t, t, true);
        }
    }
}

const uint32_t* gfx_tiles_row(int32_t y) {
    return g_tiles.bits != nullptr && y >= 0 && y < g_tiles.rows ? row_bits(y) : nullptr;
}
