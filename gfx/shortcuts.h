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
// Foreground tiles known to be wholly transparent are composed as a copy of the background
// (where that pays: the x86 vector path selects rows of up to 16 tiles whole).
constexpr uint32_t GFX_SHORTCUT_CLEAR_TILES = 1u << 3;
// The composition uses the processor's vector unit where it reports one (AVX2, NEON).
constexpr uint32_t GFX_SHORTCUT_VECTORS = 1u << 4;
// Opaque anti-aliased glyphs are drawn from their rows encoded once as runs to skip, to fill
// and to blend.
constexpr uint32_t GFX_SHORTCUT_GLYPH_SPANS = 1u << 5;
// The bottom panel is composed only into a buffer whose panel rows are out of date (the panel's
// pixels, the background under it or its height changed since that buffer last had it), and the
// changed rectangles only above it: the panel pass writes the rows under it anyway.
constexpr uint32_t GFX_SHORTCUT_PANEL_HELD = 1u << 6;
// The changed rectangles of a present are composed as exactly the pixels they cover, in
// disjoint pieces, rather than as the bounding boxes of the merge.
constexpr uint32_t GFX_SHORTCUT_EXACT_CHANGES = 1u << 7;
// An erase that the next operation paints over wholly (an opaque fill on the same layer, as the
// pop-up fills its box again) is left out.
constexpr uint32_t GFX_SHORTCUT_COVERED_ERASE = 1u << 8;
// A box a page draws the same in every frame over what changes under it (the fault pop-up: an
// opaque fill with its text inside) is copied back from the pixels it had, as a bitmap, instead
// of being filled and set again.
constexpr uint32_t GFX_SHORTCUT_KEPT_BOX = 1u << 9;
constexpr uint32_t GFX_SHORTCUT_ALL = (1u << 10) - 1;

void gfx_set_shortcuts(uint32_t mask);
uint32_t gfx_shortcuts();
inline bool gfx_shortcut(uint32_t which) {
    return (gfx_shortcuts() & which) != 0;
}
