// Bitmap drawing.
#include "gfx/image.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "gfx/bitmaps.h"
#include "gfx/canvas.h"
#include "gfx/changes.h"
#include "gfx/pixel.h"
#include "gfx/region.h"
#include "gfx/repeat.h"
#include "gfx/tiles.h"

namespace {

// A header beyond this is not one of ours; refusing it keeps every offset in range of size_t.
constexpr uint32_t kMaxSide = 8192;

// The bytes are joined by shifts, so the result is the same on a host of either byte order and p
// needs no alignment.
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Pixels follow the header directly, two bytes each: with width 10, column 3 of row 2 lies (2 * 10
// + 3) * 2 = 46 bytes past the header. Nothing is checked here, so the caller must pass a position
// inside the bitmap.
const uint8_t* pixel_bytes(const gfx_image* image, uint32_t width, int32_t sx, int32_t sy) {
    const auto* base = reinterpret_cast<const uint8_t*>(image) + sizeof(gfx_image);
    return base + (static_cast<size_t>(sy) * width + static_cast<size_t>(sx)) * 2;
}

uint16_t load(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// A little-endian host already has the stored byte order, so the row is copied whole; otherwise
// load assembles each pixel.
void copy_row(uint16_t* dst, const uint8_t* src, int32_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(dst, src, static_cast<size_t>(n) * 2);
    } else {
        for (int32_t i = 0; i < n; ++i)
            dst[i] = load(src + 2 * i);
    }
}

// The program's own bitmaps, read-only data: whether one has no transparent pixel is found
// once, and its opaque rows are then copied instead of tested pixel by pixel. (A bitmap made
// elsewhere, such as a test's, is always tested.)
constexpr const gfx_image* kBitmaps[] = {
#define GFX_BITMAP(name, w, h, source, style, white, backdrop) name,
#include "gfx/bitmap_list.h"
#undef GFX_BITMAP
};

enum class Opacity : uint8_t { unknown, opaque, has_transparent };
Opacity g_opacity[GFX_BITMAP_COUNT];

bool wholly_opaque(const gfx_image* image, uint32_t width, uint32_t height) {
    for (int i = 0; i < GFX_BITMAP_COUNT; ++i) {
        if (kBitmaps[i] != image) continue;
        if (g_opacity[i] == Opacity::unknown) {
            const uint8_t* p = pixel_bytes(image, width, 0, 0);
            bool opaque = true;
            for (size_t k = 0; k < static_cast<size_t>(width) * height && opaque; ++k)
                opaque = load(p + 2 * k) != GFX_TRANSPARENT;
            g_opacity[i] = opaque ? Opacity::opaque : Opacity::has_transparent;
        }
        return g_opacity[i] == Opacity::opaque;
    }
    return false;
}

}  // namespace

uint32_t gfx_image_width(const gfx_image* image) {
    return image != nullptr ? le32(image->width_le) : 0;
}
uint32_t gfx_image_height(const gfx_image* image) {
    return image != nullptr ? le32(image->height_le) : 0;
}

void gfx_draw_image(int32_t object_id, int32_t x, int32_t y, const gfx_image* image,
                    int32_t opacity, int32_t copy_transparent, int32_t layer) {
    // The cap keeps the cast to int32_t in range. It does not let an oversized bitmap through:
    // gfx_draw_image_part reads the header again and refuses it, as it does a null image, whose
    // width of 0 gives an end column of -1 here.
    const auto w = static_cast<int32_t>(std::min(gfx_image_width(image), kMaxSide));
    const auto h = static_cast<int32_t>(std::min(gfx_image_height(image), kMaxSide));
    gfx_draw_image_part(object_id, x, y, image, 0, 0, w - 1, h - 1, opacity, copy_transparent,
                        layer);
}

namespace {

// Draws and returns what it painted within (empty when nothing).
gfx_rect draw_part(int32_t object_id, int32_t x, int32_t y, const gfx_image* image, int32_t sx0,
                   int32_t sy0, int32_t sx1, int32_t sy1, int32_t opacity, int32_t copy_transparent,
                   int32_t layer) {
    constexpr gfx_rect kNothing{0, 0, -1, -1};
    if (image == nullptr || image->type != GFX_IMAGE_RAW565) return kNothing;
    const uint32_t uw = gfx_image_width(image);
    const uint32_t uh = gfx_image_height(image);
    if (uw == 0 || uh == 0 || uw > kMaxSide || uh > kMaxSide || gfx_width() == 0) return kNothing;
    const auto w = static_cast<int32_t>(uw);
    const auto h = static_cast<int32_t>(uh);
    const int32_t lw = gfx_width();
    const int32_t lh = 2 * gfx_height();
    sx0 = gfx_clamp(sx0, 0, w - 1);
    sx1 = gfx_clamp(sx1, 0, w - 1);
    sy0 = gfx_clamp(sy0, 0, h - 1);
    sy1 = gfx_clamp(sy1, 0, h - 1);
    // A part that starts left of or above the layer loses the columns or rows that fall
    // outside. When nothing of it is left, nothing is drawn: clamping the start alone would
    // smear the bitmap's last column or row along the edge.
    if (x < 0) {
        const int64_t s = int64_t{sx0} - x;
        if (s > sx1) return kNothing;
        sx0 = static_cast<int32_t>(s);
        x = 0;
    }
    if (y < 0) {
        const int64_t s = int64_t{sy0} - y;
        if (s > sy1) return kNothing;
        sy0 = static_cast<int32_t>(s);
        y = 0;
    }
    if (sx1 < sx0 || sy1 < sy0) return kNothing;
    const auto x_end =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} + (sx1 - sx0), 0, lw - 1));
    const auto y_end =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{y} + (sy1 - sy0), 0, lh - 1));
    if (x >= lw || y >= lh) return kNothing;
    gfx_mark_changed(x, y, x_end, y_end);
    gfx_object_extend(object_id, x, y, x_end, y_end);
    if (opacity <= 0) return kNothing;
    const gfx_rect drawn{x, y, x_end, y_end};
    if (layer != GFX_LAYER_BACKGROUND) gfx_tiles_touched(drawn);
    gfx_compose_layer_written(layer, drawn);

    const int32_t n = x_end - x + 1;
    const bool opaque = opacity >= 100;
    // Nothing to skip in a bitmap without transparent pixels: an opaque draw is a copy.
    if (opaque && copy_transparent == 0 && wholly_opaque(image, uw, uh)) copy_transparent = 1;
    const uint32_t a = opaque ? 255 : gfx_opacity_weight(opacity);
    for (int32_t row = 0; row <= y_end - y; ++row) {
        uint16_t* dst = gfx_layer_row(layer, y + row) + x;
        const uint16_t* under = gfx_under_row(layer, y + row);
        if (under != nullptr) under += x;
        const uint8_t* src = pixel_bytes(image, uw, sx0, sy0 + row);
        if (opaque && copy_transparent != 0) {
            copy_row(dst, src, n);
            continue;
        }
        for (int32_t i = 0; i < n; ++i) {
            const uint16_t s = load(src + 2 * i);
            if (s == GFX_TRANSPARENT) {
                if (copy_transparent == 0) continue;
                // Only the background blends a transparent source; on the foreground it makes
                // the pixel transparent.
                if (under != nullptr) {
                    dst[i] = GFX_TRANSPARENT;
                    continue;
                }
            }
            if (opaque) {
                dst[i] = s;
            } else {
                gfx_blend_into(dst + i, under != nullptr ? under + i : nullptr, s, a);
            }
        }
    }
    return drawn;
}

}  // namespace

void gfx_draw_image_part(int32_t object_id, int32_t x, int32_t y, const gfx_image* image,
                         int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1, int32_t opacity,
                         int32_t copy_transparent, int32_t layer) {
    GfxOp op;
    op.kind = GfxOpKind::image;
    op.object_id = object_id;
    op.image = GfxImageDraw{image, x, y, sx0, sy0, sx1, sy1, opacity, copy_transparent, layer};
    // Every pixel it may paint: the whole bitmap at (x, y), clipped to the layer.
    gfx_rect bound{std::max(x, 0), std::max(y, 0),
                   static_cast<int32_t>(std::min<int64_t>(
                       int64_t{x} + std::min(gfx_image_width(image), kMaxSide), INT32_MAX)),
                   static_cast<int32_t>(std::min<int64_t>(
                       int64_t{y} + std::min(gfx_image_height(image), kMaxSide), INT32_MAX))};
    if (gfx_canvas_clip(&bound) && gfx_region_before(op, bound)) return;
    const gfx_rect drawn = gfx_draw_image_now(object_id, op.image);
    gfx_region_after(op, drawn);
}

bool gfx_image_paints_all(const GfxImageDraw& d) {
    if (d.image == nullptr || d.image->type != GFX_IMAGE_RAW565 || d.opacity < 100) return false;
    return d.copy_transparent != 0 ||
           wholly_opaque(d.image, gfx_image_width(d.image), gfx_image_height(d.image));
}

namespace {

// The pixels of the layer a draw paints whatever they held (clipped); empty when it may leave
// some as they were.
gfx_rect painted_whole(const GfxImageDraw& d) {
    constexpr gfx_rect kNothing{0, 0, -1, -1};
    if (!gfx_image_paints_all(d)) return kNothing;
    const auto w = static_cast<int32_t>(std::min(gfx_image_width(d.image), kMaxSide));
    const auto h = static_cast<int32_t>(std::min(gfx_image_height(d.image), kMaxSide));
    const int32_t sx0 = gfx_clamp(d.sx0, 0, w - 1), sx1 = gfx_clamp(d.sx1, 0, w - 1);
    const int32_t sy0 = gfx_clamp(d.sy0, 0, h - 1), sy1 = gfx_clamp(d.sy1, 0, h - 1);
    if (w == 0 || h == 0 || sx1 < sx0 || sy1 < sy0) return kNothing;
    gfx_rect r{d.x, d.y,
               static_cast<int32_t>(std::min<int64_t>(int64_t{d.x} + sx1 - sx0, INT32_MAX)),
               static_cast<int32_t>(std::min<int64_t>(int64_t{d.y} + sy1 - sy0, INT32_MAX))};
    return gfx_canvas_clip(&r) ? r : kNothing;
}

}  // namespace

gfx_rect gfx_draw_image_now(int32_t object_id, const GfxImageDraw& d) {
    if (gfx_repeat_skip_image(object_id, d, painted_whole(d))) return gfx_rect{0, 0, -1, -1};
    const gfx_rect drawn = draw_part(object_id, d.x, d.y, d.image, d.sx0, d.sy0, d.sx1, d.sy1,
                                     d.opacity, d.copy_transparent, d.layer);
    gfx_repeat_drew_image(object_id, d, drawn);
    return drawn;
}
