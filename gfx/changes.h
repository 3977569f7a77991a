// Change tracking, internal to gfx/: the rectangle pool, the three change lists and clipping.
#pragma once

#include <cstdint>

#include "gfx/canvas.h"

// Sizes the tracking for a screen and empties every list; (0, 0) releases it.
bool gfx_changes_init(int32_t width, int32_t height);
// Copies the current list into out (at most GFX_MAX_CHANGES rectangles) and returns the count.
int32_t gfx_changes_take(gfx_rect* out);
// Returns the current list's nodes to the pool and advances the list index.
void gfx_changes_advance();
// Intersects r with the layer (all 2H rows); false when nothing is left.
bool gfx_canvas_clip(gfx_rect* r);

// Hides the panel and forgets its height at the last present, and what each buffer's panel
// rows hold.
void gfx_compose_reset();
// Pixels of the layer in r (layer rows, clipped) were written: the compositor learns whether
// the bottom panel's pixels changed (GFX_SHORTCUT_PANEL_HELD).
void gfx_compose_layer_written(int32_t layer, const gfx_rect& r);

// Replaces rects[0..n) by the closure of merging overlapping rectangles (sharing a pixel)
// into their bounding box until no two overlap; returns the new count. n is at most
// GFX_MAX_CHANGES. The result does not depend on the order of the input, so it equals a merge that
// rescans after every join.
int32_t gfx_merge_changes(gfx_rect* rects, int32_t n);
// Writes to out (room for `room`) disjoint rectangles covering exactly the pixels of
// rects[0..n) and returns their count; -1 when n is above GFX_UNION_MAX_RECTS or the pieces do
// not fit. Empty rectangles cover nothing. The work grows with the square of n: a frame of the
// pages changes a few dozen rectangles at most, and more go to the merge.
constexpr int32_t GFX_UNION_MAX_RECTS = 32;
int32_t gfx_union_changes(const gfx_rect* rects, int32_t n, gfx_rect* out, int32_t room);
