// The same-draw shortcut (GFX_SHORTCUT_SAME_DRAW), internal to gfx/.
//
// Pages redraw their values every frame: erase the object, draw it anew. When the new draw
// is the one that put the object's present pixels there (same text or image, box, colour,
// opacity, layer), right after an erase of the same kind, and no other drawing has touched
// its area on either layer since (text on the foreground blends with the background under
// it), erasing and drawing again would give back the very same pixels. So the erase is put
// off until the next operation: if that is the matching draw, both are left out, the object
// keeps its rectangle and nothing is marked changed; anything else first runs the erase.
#pragma once

#include <cstdint>

#include "gfx/canvas.h"
#include "gfx/image.h"
#include "gfx/text.h"

// The erase itself, without the shortcut (canvas.cpp).
void gfx_erase_now(int32_t object_id, uint16_t colour, int32_t layer);

// Runs an erase that was put off. Every operation that paints or reads a layer calls it
// first; the draw that may match it calls the skip functions below instead.
void gfx_repeat_flush();
// Runs what was put off and forgets every candidate.
void gfx_repeat_reset();
// Runs an erase put off that paints within r (layer rows): before an operation that a repeated
// region puts off in turn, which must come after it.
void gfx_repeat_flush_overlapping(const gfx_rect& r);

// An erase: true when it is put off (the caller does nothing now): until the draw that may leave
// it out with itself (GFX_SHORTCUT_SAME_DRAW), or until an opaque fill that covers it
// (GFX_SHORTCUT_COVERED_ERASE).
bool gfx_repeat_defer_erase(int32_t object_id, uint16_t colour, int32_t layer);
// Before an opaque fill of r (clipped to the layer) on the layer: an erase put off that it covers
// is dropped; any other is run.
void gfx_repeat_before_fill(const gfx_rect& r, int32_t opacity, int32_t layer);
// After an erase painted `painted` (clipped to the layer).
void gfx_repeat_erased(int32_t object_id, uint16_t colour, int32_t layer, const gfx_rect& painted);

// Pixels changed inside r (layer rows, either layer): what was known of them is forgotten.
void gfx_repeat_wrote(const gfx_rect& r);
void gfx_repeat_wrote_all();

// A text draw: true when it is left out, together with the erase put off before it.
bool gfx_repeat_skip_text(int32_t object_id, const gfx_text_box& box, const char* text,
                          int32_t opacity);
// After a text draw painted within `drawn` (clipped to the layer; empty when nothing).
void gfx_repeat_drew_text(int32_t object_id, const gfx_text_box& box, const char* text,
                          int32_t opacity, const gfx_rect& drawn);

struct GfxImageDraw {
    const gfx_image* image;
    int32_t x, y, sx0, sy0, sx1, sy1, opacity, copy_transparent, layer;
};
// `paints`: the pixels the draw paints whatever was there (empty when it leaves some as they
// were), over which an erase put off before it is dropped.
bool gfx_repeat_skip_image(int32_t object_id, const GfxImageDraw& draw, const gfx_rect& paints);
void gfx_repeat_drew_image(int32_t object_id, const GfxImageDraw& draw, const gfx_rect& drawn);
