// Bitmaps compiled into the program and their drawing. Main thread only.
#pragma once

#include <cstdint>

// A bitmap resource as stored in read-only data: this 12-byte header, then width x height
// RGB565 pixels, little-endian, row after row from the top; 0xFFFF marks a transparent pixel.
// Resources are 4-byte aligned and padded to a multiple of 4 bytes. Byte fields only, so a
// header may be read in place on any platform.
struct gfx_image {
    uint8_t type;  // GFX_IMAGE_RAW565; anything else is not drawn
    uint8_t reserved[3];
    uint8_t width_le[4];
    uint8_t height_le[4];
};
static_assert(sizeof(gfx_image) == 12);

constexpr uint8_t GFX_IMAGE_RAW565 = 0;

uint32_t gfx_image_width(const gfx_image* image);
uint32_t gfx_image_height(const gfx_image* image);

// Draws the whole bitmap with its top-left corner at (x, y). Opacity in percent: 0 draws
// nothing (the area is still marked and recorded), 1..99 blends, 100 and above is opaque.
// copy_transparent non-zero writes transparent source pixels too (on the foreground that
// makes the pixel transparent) instead of skipping them.
void gfx_draw_image(int32_t object_id, int32_t x, int32_t y, const gfx_image* image,
                    int32_t opacity, int32_t copy_transparent, int32_t layer);
// Draws the source rectangle (sx0, sy0)-(sx1, sy1), inclusive and clamped to the bitmap, with
// its top-left corner at (x, y).
void gfx_draw_image_part(int32_t object_id, int32_t x, int32_t y, const gfx_image* image,
                         int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1, int32_t opacity,
                         int32_t copy_transparent, int32_t layer);
