// Repeated regions (part of GFX_SHORTCUT_SAME_DRAW), internal to gfx/.
//
// Some areas are painted afresh every frame with the same few operations: an opaque fill that
// resets the area, then bitmaps and text inside it (the key bar: its strip, five key images,
// the page marker). Pixels inside such an area depend only on that fill and what is drawn into
// it afterwards (and, for translucent edges, on the background under it). So the sequence of
// operations after a fill (of object -1) that stays inside its area is recorded; when the same
// fill comes again over untouched pixels, it and what follows are put off, and each following
// operation that matches the record is put off too. If the whole record came again by the next
// present, the area already holds its result and nothing is painted; anything else that
// touches the area first paints what was put off, in order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/canvas.h"
#include "gfx/repeat.h"
#include "gfx/text.h"

enum class GfxOpKind : uint8_t { other, fill, image, text };

constexpr size_t GFX_REGION_TEXT_BYTES = 48;

// One drawing operation as it was asked for.
struct GfxOp {
    GfxOpKind kind = GfxOpKind::other;
    int32_t object_id = -1;
    // fill
    gfx_rect rect{};
    uint16_t colour = 0;
    int32_t opacity = 0;
    int32_t layer = 0;
    // image
    GfxImageDraw image{};
    // text
    gfx_text_box box{};
    char text[GFX_REGION_TEXT_BYTES] = {};
};

// Before an operation paints anything; `bound` holds every pixel it may paint (layer rows,
// clipped). True: it is put off, the caller does nothing now.
bool gfx_region_before(const GfxOp& op, const gfx_rect& bound);
// After it painted within `drawn` (empty when nothing).
void gfx_region_after(const GfxOp& op, const gfx_rect& drawn);
// Paints what was put off unless the whole record came again; ends a recording. The compositor
// and every reader of the layers call it first.
void gfx_region_flush();
// Forgets the record and anything put off (the canvas is being made anew); flush first to keep
// what was put off.
void gfx_region_reset();

// Whether the draw paints every pixel it covers (opaque, and every source pixel written),
// whatever was there before (image.cpp).
bool gfx_image_paints_all(const GfxImageDraw& draw);

// The operations themselves, past both shortcuts (canvas.cpp, image.cpp, text.cpp).
void gfx_fill_rect_now(int32_t object_id, const gfx_rect& clipped, uint16_t colour, int32_t opacity,
                       int32_t layer);
// Each returns what it painted within (empty when nothing).
gfx_rect gfx_draw_image_now(int32_t object_id, const GfxImageDraw& draw);
gfx_rect gfx_draw_text_now(int32_t object_id, const gfx_text_box& box, const char* text,
                           int32_t opacity);
