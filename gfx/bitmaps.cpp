/*
 * Maps a bitmap to its touch-panel twin by comparing addresses in a table generated from
 * gfx/bitmap_list.h.
 */
#include "gfx/bitmaps.h"

#include "gfx/canvas.h"

namespace {

struct Twin {
    const gfx_image* of;
    const gfx_image* touch;
};

// GFX_BITMAP expands to nothing here, so only GFX_BITMAP_TOUCH entries become rows.
constexpr Twin kTwins[] = {
#define GFX_BITMAP(name, w, h, source, style, white, backdrop)
#define GFX_BITMAP_TOUCH(name, of, w, h, source, style, white, backdrop, fit) {of, name},
#include "gfx/bitmap_list.h"
#undef GFX_BITMAP_TOUCH
#undef GFX_BITMAP
};

bool touch_panel() {
    return gfx_width() == 800 && gfx_height() == 480;
}

}  // namespace

const gfx_image* gfx_panel_image(const gfx_image* image) {
    if (!touch_panel()) return image;
    for (const Twin& t : kTwins) {
        if (t.of == image) return t.touch;
    }
    return image;
}

int32_t gfx_panel_scale() {
    // Before gfx_canvas_init both sizes are 0, which gives 1.
    return touch_panel() ? 2 : 1;
}
