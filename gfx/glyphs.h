// Glyph access for the text drawing, internal to gfx/.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include <cstdint>

#include "gfx/text.h"

struct GfxGlyph {
    int32_t left, top;  // bitmap offset from the pen and the baseline, pixels
    int32_t width, rows;
    int32_t pitch;
    int32_t advance;  // pixels
    bool mono;        // 1 bit per pixel instead of 8-bit coverage
    const uint8_t* buffer;
    FTC_Node node;  // cache reference held until the glyph has been drawn
    // Which glyph it is: the cache's face id, the pixel size and the glyph index.
    const void* face_id;
    int32_t size;
    uint32_t index;
};

struct GfxSizedFace {
    FTC_ScalerRec scaler;
    FT_Face face;
    int32_t ascender, descender;  // whole pixels
};

// The sized face for (face id, pixel size); false when it cannot be had.
bool gfx_face_sized(int32_t face, int32_t size, GfxSizedFace* out);
// Glyph index of a character in charmap 0 of the face; 0 when it has none.
uint32_t gfx_glyph_index(const GfxSizedFace& sized, uint32_t character);
// The rendered glyph, held in the cache until gfx_glyph_release; false when it cannot be
// rendered.
bool gfx_glyph_get(GfxSizedFace& sized, uint32_t index, GfxGlyph* out);
void gfx_glyph_release(GfxGlyph* glyph);

// Coverage of a translucent text pixel: v scaled by the opacity in 16.16 fixed point.
inline uint32_t gfx_text_coverage(uint32_t v, int32_t opacity) {
    if (opacity >= 100) return v;
    const uint32_t f = static_cast<uint32_t>(opacity) * 65536u / 100u;
    return (v * f) >> 16;
}
