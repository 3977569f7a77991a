// Bitmap drawing: clamping of the source and destination, and the opacity table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/changes.h"
#include "gfx/image.h"
#include "gfx/pixel.h"
#include "gfx/shortcuts.h"

namespace {

// A bitmap in the stored layout, 4-byte aligned.
class Bitmap {
  public:
    // Builds a 12-byte header followed by the pixels: the type in byte 0, width in bytes 4 to 7
    // and height in bytes 8 to 11, low byte first. The count of px is not checked against w and h,
    // so a caller that wants a drawable bitmap passes w * h values, row by row.
    Bitmap(uint32_t w, uint32_t h, const std::vector<uint16_t>& px, uint8_t type = 0) {
        std::vector<uint8_t> b(12, 0);
        b[0] = type;
        for (int i = 0; i < 4; ++i) {
            b[4 + i] = static_cast<uint8_t>(w >> (8 * i));
            b[8 + i] = static_cast<uint8_t>(h >> (8 * i));
        }
        for (uint16_t v : px) {
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(v >> 8));
        }
        // The extra word rounds the size up. One pixel makes 14 bytes, and 14 / 4 + 1 gives 4
        // words, or 16 bytes, so the copy fits.
        words_.resize(b.size() / 4 + 1);
        std::memcpy(words_.data(), b.data(), b.size());
    }
    // The pointer refers to words_, so the Bitmap must outlive each use of it.
    const gfx_image* get() const { return reinterpret_cast<const gfx_image*>(words_.data()); }

  private:
    std::vector<uint32_t> words_;
};

// Column c of a w x h test bitmap holds the value c + 1 in every row r as (r << 8) | (c + 1).
Bitmap numbered(uint32_t w, uint32_t h) {
    // No value is 0 or 0xFFFF at the sizes used here: the last pixel of the 20 x 124 bitmap is
    // (123 << 8) | 20. A 0 read back therefore means a pixel that was not drawn. Widths must stay
    // below 256, or c + 1 would run into the row byte.
    std::vector<uint16_t> px;
    for (uint32_t r = 0; r < h; ++r) {
        for (uint32_t c = 0; c < w; ++c)
            px.push_back(static_cast<uint16_t>((r << 8) | (c + 1)));
    }
    return Bitmap(w, h, px);
}

// Uses the width of the current canvas as the stride. Rows run to twice the canvas height, so y
// may lie below the screen.
uint16_t px(int32_t layer, int32_t x, int32_t y) {
    return gfx_layer_pixels(layer)[y * gfx_width() + x];
}

TEST(Image, OpacityAndCopyTransparentTable) {
    constexpr uint16_t kBg = 0x001F, kFg = 0x07E0, kSrc = 0xF800;
    const uint16_t mixed_bg = gfx_blend(kSrc, kBg, 127);  // opacity 50 over the background
    const uint16_t mixed_fg = gfx_blend(kSrc, kFg, 127);
    struct Case {
        const char* name;
        int32_t opacity, copy, layer;
        uint16_t fg_before;
        uint16_t src;
        uint16_t expect;  // on the drawn layer
    };
    // With copy off, a 0xFFFF source pixel leaves the drawn layer as it was. With copy on it is
    // stored as it is, except at opacity 50 on the background, where it is blended like a colour.
    // On the foreground it stays unmixed, since a blended value would no longer read as
    // transparent.
    const Case cases[] = {
        {"opaque skips transparent", 100, 0, 1, kFg, 0xFFFF, kBg},
        {"opaque writes a colour", 100, 0, 2, kFg, kSrc, kSrc},
        {"opaque copy writes transparent (background)", 100, 1, 1, kFg, 0xFFFF, 0xFFFF},
        {"opaque copy makes the foreground transparent", 150, 1, 2, kFg, 0xFFFF, 0xFFFF},
        {"blend skips transparent", 50, 0, 2, kFg, 0xFFFF, kFg},
        {"blend on the background", 50, 0, 1, kFg, kSrc, mixed_bg},
        {"blend on the foreground", 50, 0, 2, kFg, kSrc, mixed_fg},
        {"blend over a transparent foreground mixes the background", 50, 0, 2, 0xFFFF, kSrc,
         mixed_bg},
        {"blend copy blends transparent on the background", 50, 1, 1, kFg, 0xFFFF,
         gfx_blend(0xFFFF, kBg, 127)},
        {"blend copy makes the foreground transparent", 50, 1, 2, kFg, 0xFFFF, 0xFFFF},
        {"opacity 0 draws nothing", 0, 1, 2, kFg, kSrc, kFg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(gfx_canvas_init(4, 4));
        gfx_fill_layer(kBg, GFX_LAYER_BACKGROUND);
        gfx_fill_layer(c.fg_before, GFX_LAYER_FOREGROUND);
        const Bitmap b(1, 1, {c.src});
        gfx_draw_image(-1, 1, 1, b.get(), c.opacity, c.copy, c.layer);
        EXPECT_EQ(px(c.layer == 1 ? 1 : 2, 1, 1), c.expect);
        // The neighbour to the left keeps its fill, which shows that the 1 x 1 bitmap did not
        // spill over. fg_before fills only the foreground, hence the choice by layer.
        EXPECT_EQ(px(c.layer == 1 ? 1 : 2, 0, 1), c.layer == 1 ? kBg : c.fg_before);
    }
}

TEST(Image, OpacityZeroStillRecordsTheArea) {
    ASSERT_TRUE(gfx_canvas_init(4, 4));
    const Bitmap b = numbered(2, 2);
    gfx_draw_image(9, 1, 1, b.get(), 0, 0, GFX_LAYER_FOREGROUND);
    gfx_rect pending{};
    // The 2 x 2 bitmap at (1, 1) reaches (2, 2), and that rectangle is pending although no pixel
    // was written.
    ASSERT_TRUE(gfx_object_rects(9, nullptr, &pending));
    EXPECT_EQ(pending.x0, 1);
    EXPECT_EQ(pending.y1, 2);
    EXPECT_EQ(px(2, 1, 1), 0);
}

TEST(Image, ClampsSourceAndDestination) {
    struct Case {
        const char* name;
        int32_t x, y, sx0, sy0, sx1, sy1;
        gfx_rect covered;              // destination; x0 > x1: nothing drawn
        int32_t first_col, first_row;  // source column and row at the covered corner
    };
    // The source is clamped to the bitmap first, then the destination to the layer. In the first
    // case columns 0..99 become 0..19, which land on x = -10..9. Clipping leaves 0..9, so source
    // column 10 appears at x = 0.
    const Case cases[] = {
        {"left of the layer", -10, 0, 0, 0, 99, 11, {0, 0, 9, 11}, 10, 0},
        {"above the layer", 3, -5, 0, 0, 19, 11, {3, 0, 19, 6}, 0, 5},
        // Rows 50..124 of a 124-row fill bar at y = 100: rows 50..123 cover 100..173.
        {"fill bar rows past the end", 0, 100, 0, 50, 18, 124, {0, 100, 18, 173}, 0, 50},
        {"past the right edge", 15, 0, 0, 0, 19, 0, {15, 0, 19, 0}, 0, 0},
        {"wholly left", -25, 0, 0, 0, 19, 11, {1, 0, 0, 0}, 0, 0},
        {"wholly below", 0, 400, 0, 0, 19, 11, {1, 0, 0, 0}, 0, 0},
        {"reversed source", 0, 0, 5, 5, 2, 2, {1, 0, 0, 0}, 0, 0},
        {"negative source", 0, 0, -50, -50, 0, 0, {0, 0, 0, 0}, 0, 0},
    };
    const Bitmap b = numbered(20, 124);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A canvas 100 high has layers of 200 rows, so the fill bar's row 173 is still on the
        // layer while y = 400 is not.
        ASSERT_TRUE(gfx_canvas_init(20, 100));
        gfx_draw_image_part(4, c.x, c.y, b.get(), c.sx0, c.sy0, c.sx1, c.sy1, 100, 0,
                            GFX_LAYER_BACKGROUND);
        gfx_rect pending{};
        const bool drawn = gfx_object_rects(4, nullptr, &pending);
        // A draw that covers nothing must leave neither a record for the object nor a change in
        // the list.
        if (c.covered.x0 > c.covered.x1) {
            EXPECT_FALSE(drawn);
            EXPECT_EQ(gfx_changes_pending(0), 0);
            continue;
        }
        ASSERT_TRUE(drawn);
        EXPECT_EQ(pending.x0, c.covered.x0);
        EXPECT_EQ(pending.y0, c.covered.y0);
        EXPECT_EQ(pending.x1, c.covered.x1);
        EXPECT_EQ(pending.y1, c.covered.y1);
        // Two opposite corners fix both the source offset and the extent. For the first case they
        // hold 11 and (11 << 8) | 20.
        EXPECT_EQ(px(1, c.covered.x0, c.covered.y0), (c.first_row << 8) | (c.first_col + 1));
        const int32_t cols = c.covered.x1 - c.covered.x0, rows = c.covered.y1 - c.covered.y0;
        EXPECT_EQ(px(1, c.covered.x1, c.covered.y1),
                  ((c.first_row + rows) << 8) | (c.first_col + cols + 1));
        // The row below must be untouched; the guard keeps the read within the layer's 200 rows.
        if (c.covered.y1 + 1 < 200) {
            EXPECT_EQ(px(1, c.covered.x0, c.covered.y1 + 1), 0);
        }
    }
}

TEST(Image, OtherTypesAndMissingBitmapsDrawNothing) {
    ASSERT_TRUE(gfx_canvas_init(4, 4));
    const Bitmap other(1, 1, {0x1234}, 1);
    const Bitmap empty(0, 3, {});
    gfx_draw_image(1, 0, 0, other.get(), 100, 0, 1);
    gfx_draw_image(1, 0, 0, empty.get(), 100, 0, 1);
    gfx_draw_image(1, 0, 0, nullptr, 100, 0, 1);
    EXPECT_EQ(px(1, 0, 0), 0);
    // All three draws use object 1 on one canvas, so these checks cover them together.
    EXPECT_FALSE(gfx_object_rects(1, nullptr, nullptr));
    EXPECT_EQ(gfx_changes_pending(0), 0);
}

}  // namespace

namespace {

// An erase followed by a bitmap of the same object: left out only where the bitmap writes every
// pixel of what the erase would paint, and the layers and the composed buffer are the same as
// with the erase painted first.
TEST(CoveredErase, ABitmapLeavesOutOnlyAnEraseItPaintsOverWhole) {
    constexpr int32_t w = 12, h = 12;
    std::vector<uint16_t> solid(6 * 5, 0x07E0), holed = solid;
    // Index 7 is column 1, row 1 of the 6-wide bitmap, which falls inside the erased area when
    // drawn at (2, 2).
    holed[7] = GFX_TRANSPARENT;
    const Bitmap full(6, 5, solid), with_hole(6, 5, holed);
    const struct {
        const char* name;
        const Bitmap* bitmap;
        int32_t x, y, opacity, copy_transparent;
    } cases[] = {
        {"over the same pixels", &full, 2, 2, 100, 0},
        {"copying a transparent pixel", &with_hole, 2, 2, 100, 1},
        {"skipping a transparent pixel", &with_hole, 2, 2, 100, 0},
        {"a pixel to the right", &full, 3, 2, 100, 0},
        {"translucent", &full, 2, 2, 60, 0},
        {"partly off the layer", &full, -1, -1, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> layers[2], composed[2];
        // Pass 0 paints the erase in full and serves as the reference for pass 1, which has the
        // shortcut on.
        for (int with = 0; with < 2; ++with) {
            gfx_set_shortcuts(with != 0 ? GFX_SHORTCUT_ALL
                                        : GFX_SHORTCUT_ALL & ~GFX_SHORTCUT_COVERED_ERASE);
            ASSERT_TRUE(gfx_canvas_init(w, h));
            gfx_fill_layer(0x0841, GFX_LAYER_BACKGROUND);
            gfx_fill_layer(GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
            // What the object showed: the bitmap's place at (2, 2), or at the corner.
            const int32_t x0 = c.x < 0 ? 0 : 2, y0 = c.y < 0 ? 0 : 2;
            // The fill is 5 x 4, one less each way than the bitmap. At (2, 2) the bitmap covers it
            // whole, at x = 3 it misses column 2, and at (-1, -1) its visible part is exactly the
            // fill at (0, 0).
            gfx_fill_rect(9, x0, y0, x0 + 4, y0 + 3, 0xF800, 100, GFX_LAYER_FOREGROUND);
            std::vector<uint16_t> back(w * h, 0);
            // The fill has to be presented before the erase, and this also puts its pixels in
            // back.
            for (int k = 0; k < GFX_CHANGE_LISTS; ++k)
                gfx_compose(back.data());
            gfx_erase_object(9, GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
            gfx_draw_image(9, c.x, c.y, c.bitmap->get(), c.opacity, c.copy_transparent,
                           GFX_LAYER_FOREGROUND);
            const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
            const uint16_t* bg = gfx_layer_pixels(GFX_LAYER_BACKGROUND);
            // Both layers are kept at full height, 2 * h rows, so stray writes below the screen
            // would show too.
            layers[with].assign(fg, fg + w * 2 * h);
            layers[with].insert(layers[with].end(), bg, bg + w * 2 * h);
            // Composing over the same buffer matters: a change that was not marked would leave old
            // fill pixels behind.
            gfx_compose(back.data());
            composed[with] = back;
        }
        EXPECT_EQ(layers[1], layers[0]);
        EXPECT_EQ(composed[1], composed[0]);
    }
    gfx_set_shortcuts(GFX_SHORTCUT_ALL);
}

}  // namespace
