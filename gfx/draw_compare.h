// Comparisons of drawing calls and their rectangles, shared by the drawing shortcuts that
// recognise a call made again (gfx/repeat.cpp) and a region drawn as before (gfx/region.cpp).
// Rectangles are inclusive at both ends.
#pragma once

#include "gfx/canvas.h"
#include "gfx/repeat.h"
#include "gfx/text.h"

inline bool gfx_rects_overlap(const gfx_rect& a, const gfx_rect& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

inline bool gfx_rect_inside(const gfx_rect& outer, const gfx_rect& r) {
    return outer.x0 <= r.x0 && outer.y0 <= r.y0 && r.x1 <= outer.x1 && r.y1 <= outer.y1;
}

inline bool gfx_rects_same(const gfx_rect& a, const gfx_rect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

inline bool gfx_boxes_same(const gfx_text_box& a, const gfx_text_box& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.face == b.face &&
           a.size == b.size && a.layer == b.layer && a.colour == b.colour &&
           a.h_align == b.h_align && a.v_align == b.v_align && a.spacing == b.spacing;
}

inline bool gfx_images_same(const GfxImageDraw& a, const GfxImageDraw& b) {
    return a.image == b.image && a.x == b.x && a.y == b.y && a.sx0 == b.sx0 && a.sy0 == b.sy0 &&
           a.sx1 == b.sx1 && a.sy1 == b.sy1 && a.opacity == b.opacity &&
           a.copy_transparent == b.copy_transparent && a.layer == b.layer;
}
