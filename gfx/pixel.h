// Pixel-level helpers shared by the drawing files of this module: the layer storage, the blend
// table and the foreground transparency rule. Not for use outside gfx/.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/canvas.h"

struct GfxCanvas {
    int32_t width = 0;
    int32_t height = 0;  // screen rows; each layer has twice as many
    uint16_t* background = nullptr;
    uint16_t* foreground = nullptr;
};

// The one canvas (defined in canvas.cpp).
extern GfxCanvas g_canvas;

inline uint16_t* gfx_layer_row(int32_t layer, int32_t y) {
    uint16_t* base = layer == GFX_LAYER_BACKGROUND ? g_canvas.background : g_canvas.foreground;
    return base + static_cast<size_t>(y) * static_cast<size_t>(g_canvas.width);
}

// entry [a][c] = (a * c) >> 8 for a channel value c of up to 6 bits.
using GfxBlendTable = std::array<std::array<uint8_t, 64>, 256>;
constexpr GfxBlendTable gfx_make_blend_table() {
    GfxBlendTable t{};
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 64; ++c)
            t[a][c] = static_cast<uint8_t>((a * c) >> 8);
    }
    return t;
}
extern const GfxBlendTable gfx_blend_table;

// s over d with weight a (0..255), channel by channel through the table.
inline uint16_t gfx_blend(uint16_t s, uint16_t d, uint32_t a) {
    const auto& hi = gfx_blend_table[a];
    const auto& lo = gfx_blend_table[255 - a];
    const uint32_t r = hi[s >> 11] + lo[d >> 11];
    const uint32_t g = hi[(s >> 5) & 0x3F] + lo[(d >> 5) & 0x3F];
    const uint32_t b = hi[s & 0x1F] + lo[d & 0x1F];
    return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}

// Percent (1..99) to blend weight.
inline uint32_t gfx_opacity_weight(int32_t opacity) {
    return static_cast<uint32_t>(opacity) * 255u / 100u;
}

// Blends s into the layer pixel at *p. On the foreground a transparent destination first takes
// the background pixel at the same place (bg), so translucent drawing mixes with what is seen.
inline void gfx_blend_into(uint16_t* p, const uint16_t* bg, uint16_t s, uint32_t a) {
    uint16_t d = *p;
    if (bg != nullptr && d == GFX_TRANSPARENT) d = *bg;
    *p = gfx_blend(s, d, a);
}

// The background pixel under a foreground row, or null when drawing on the background.
inline const uint16_t* gfx_under_row(int32_t layer, int32_t y) {
    return layer == GFX_LAYER_BACKGROUND ? nullptr : gfx_layer_row(GFX_LAYER_BACKGROUND, y);
}

inline int32_t gfx_clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
