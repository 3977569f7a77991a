// The 88 bitmaps compiled into the program (sized for the 320 x 240 panel), by name; pages
// pass them (each names its header) to gfx_draw_image. Their sources are the SVG files under
// assets/, listed in gfx/bitmap_list.h.
#pragma once

#include "gfx/image.h"

// Declared without a bound: the pixels follow the header in the same object.
#define GFX_BITMAP(name, w, h, source, style, white, backdrop) extern "C" const gfx_image name[];
#include "gfx/bitmap_list.h"
#undef GFX_BITMAP

constexpr int GFX_BITMAP_COUNT = 0
#define GFX_BITMAP(name, w, h, source, style, white, backdrop) +1
#include "gfx/bitmap_list.h"
#undef GFX_BITMAP
    ;
static_assert(GFX_BITMAP_COUNT == 88);
