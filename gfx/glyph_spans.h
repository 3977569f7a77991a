// Opaque anti-aliased glyphs drawn from spans (GFX_SHORTCUT_GLYPH_SPANS), internal to gfx/.
//
// A large glyph's coverage is mostly 0 (outside) and 255 (inside), with a pixel or two of
// edge between: each row is encoded once as runs to skip, runs to fill with the text colour
// and the edge pixels to blend, so that drawing it again neither tests every coverage byte nor
// blends more than its edges. The edges blend as gfx_blend_into does, through the same table.
#pragma once

#include <cstdint>

#include "gfx/glyphs.h"

// Whether the glyph can be drawn from spans (8-bit coverage, not empty).
bool gfx_spans_usable(const GfxGlyph& glyph);
// Rows r0..r1 of the glyph, whole rows, with its left column at x of the layer rows starting at
// y. Opaque text only; on the foreground a transparent pixel under an edge takes the background
// pixel first. False when the spans could not be had (the caller then draws it pixel by pixel).
bool gfx_spans_draw(const GfxGlyph& glyph, int32_t layer, int32_t x, int32_t y, int32_t r0,
                    int32_t r1, uint16_t colour);
// Forgets every encoded glyph (tests; the font engine's re-initialisation does it by itself).
void gfx_spans_reset();
