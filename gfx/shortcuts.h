// Shortcuts of the drawing and of the composition. Each one leaves every pixel of both layers
// and of the composed panel exactly as it would be without it; tests switch them off one at a
// time to show that, and benchmarks to show what each saves. All are on from the start.
// Main thread only.
#pragma once

#include <cstdint>

// Pixel sizes whose glyphs the small-bitmap cache cannot hold (above about 127 px) are fetched
// from the image cache at once, instead of being rendered again by every lookup.
constexpr uint32_t GFX_SHORTCUT_LARGE_GLYPHS = 1u << 0;
// Text widths measured recently are answered without laying the line out again.
constexpr uint32_t GFX_SHORTCUT_TEXT_WIDTHS = 1u << 1;
// An object erased and drawn again with the same text or image, in the same place and colour,
// over pixels nothing else has touched since, is left as it is (and its area not recomposed).
constexpr uint32_t GFX_SHORTCUT_SAME_DRAW = 1u << 2;
// Foreground tiles known to be wholly transparent are composed as a copy of the background.
constexpr uint32_t GFX_SHORTCUT_CLEAR_TILES = 1u << 3;
// The composition uses the processor's vector unit where it reports one (AVX2, NEON).
constexpr uint32_t GFX_SHORTCUT_VECTORS = 1u << 4;
constexpr uint32_t GFX_SHORTCUT_ALL = (1u << 5) - 1;

void gfx_set_shortcuts(uint32_t mask);
uint32_t gfx_shortcuts();
inline bool gfx_shortcut(uint32_t which) {
    return (gfx_shortcuts() & which) != 0;
}
