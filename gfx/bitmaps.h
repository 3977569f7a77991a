// The 88 bitmaps compiled into the program (sized for the 320 x 240 panel), by name; pages
// pass them (each names its header) to gfx_draw_image. Their sources are the SVG files under
// assets/, listed in gfx/bitmap_list.h. The touch panel (800 x 480) has its own set of those a
// page draws at a size tied to the panel, rasterised from the same sources at that panel's
// scale; pages keep naming the keypad panel's bitmap and draw gfx_panel_image of it.
#pragma once

#include <cstdint>

#include "gfx/image.h"

// Declared without a bound: the pixels follow the header in the same object.
#define GFX_BITMAP(name, w, h, source, style, white, backdrop) extern "C" const gfx_image name[];
#define GFX_BITMAP_TOUCH(name, of, w, h, source, style, white, backdrop, fit) \
    extern "C" const gfx_image name[];
#include "gfx/bitmap_list.h"
#undef GFX_BITMAP_TOUCH
#undef GFX_BITMAP

constexpr int GFX_BITMAP_COUNT = 0
#define GFX_BITMAP(name, w, h, source, style, white, backdrop) +1
#include "gfx/bitmap_list.h"
#undef GFX_BITMAP
    ;
static_assert(GFX_BITMAP_COUNT == 88);

// The bitmap to draw for image on this panel: on the touch panel its twin of that panel's set
// where it has one, otherwise image itself. Main thread (it reads the panel's size).
const gfx_image* gfx_panel_image(const gfx_image* image);
// How many times the keypad panel's size the bitmaps of this panel's set are: 2 on the touch
// panel, 1 on any other. Pages place what lies on or around such a bitmap with it.
int32_t gfx_panel_scale();
