// Clear tiles of the foreground (GFX_SHORTCUT_CLEAR_TILES), internal to gfx/: for every
// foreground row (all 2H of them) one bit per 32-pixel tile, set while the tile is known to be
// wholly transparent. The drawing calls keep the bits as they write: a bit may be clear for a
// transparent tile (unknown), never set for one that is not.
#pragma once

#include <cstdint>

#include "gfx/canvas.h"

constexpr int32_t GFX_TILE_PIXELS = 32;
constexpr int32_t GFX_TILE_WORDS = 4;  // 128 tiles: rows up to 4096 pixels

// Sizes the bits for the layer (every tile unknown); (0, 0) releases them.
bool gfx_tiles_init(int32_t width, int32_t height);
// Foreground pixels in r (clipped to the layer) may have become opaque.
void gfx_tiles_touched(const gfx_rect& r);
// Foreground pixels in r (clipped to the layer) were made transparent.
void gfx_tiles_cleared(const gfx_rect& r);
// The bits of foreground row y: tile t is bit t % 32 of word t / 32. The rows lie one after the
// other, GFX_TILE_WORDS words each.
const uint32_t* gfx_tiles_row(int32_t y);
