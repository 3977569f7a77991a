// The compiled-in bitmaps: their headers, alignment and sizes, and the key-image pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

#include "assets/tools/bmp_pixel.h"
#include "gfx/bitmaps.h"
#include "gfx/canvas.h"

namespace {

struct Listed {
    const gfx_image* image;
    uint32_t width, height;
    const char* name;
};

// The list header is expanded once with this macro, giving one row per bitmap in list order. The
// layout test relies on that order matching the order in memory.
constexpr Listed kListed[] = {
#define GFX_BITMAP(name, w, h, source, style, white, backdrop) {name, w, h, #name},
#include "gfx/bitmap_list.h"
#undef GFX_BITMAP
};

struct Twin {
    const gfx_image* touch;
    const gfx_image* of;
    uint32_t width, height;
    const char* name;
};

constexpr Twin kTwins[] = {
#define GFX_BITMAP(name, w, h, source, style, white, backdrop)
#define GFX_BITMAP_TOUCH(name, of, w, h, source, style, white, backdrop, fit) \
    {name, of, w, h, #name},
#include "gfx/bitmap_list.h"
#undef GFX_BITMAP_TOUCH
#undef GFX_BITMAP
};

// Returns the i-th RGB565 pixel, counted row by row from behind the header. The two bytes are
// joined low byte first, so the result does not depend on the host's byte order. The index is not
// checked against the image size.
uint16_t pixel(const gfx_image* image, uint32_t i) {
    const auto* p = reinterpret_cast<const uint8_t*>(image) + sizeof(gfx_image) + 2 * i;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

TEST(Bitmaps, HeadersFollowEachOtherAlignedWithTheListedSizes) {
    std::map<std::pair<uint32_t, uint32_t>, int> sizes;
    for (size_t i = 0; i < std::size(kListed); ++i) {
        const Listed& b = kListed[i];
        SCOPED_TRACE(b.name);
        EXPECT_EQ(b.image->type, GFX_IMAGE_RAW565);
        EXPECT_EQ(gfx_image_width(b.image), b.width);
        EXPECT_EQ(gfx_image_height(b.image), b.height);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.image) % 4, 0u);
        if (i + 1 < std::size(kListed)) {
            const size_t bytes = (12 + size_t{b.width} * b.height * 2 + 3) & ~size_t{3};
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(kListed[i + 1].image),
                      reinterpret_cast<const uint8_t*>(b.image) + bytes);
        }
        ++sizes[{b.width, b.height}];
    }
    const std::map<std::pair<uint32_t, uint32_t>, int> expected = {
        {{320, 216}, 9}, {{320, 240}, 1}, {{64, 25}, 48}, {{64, 48}, 5},  {{24, 24}, 7},
        {{40, 40}, 1},   {{20, 20}, 1},   {{27, 151}, 6}, {{19, 124}, 2}, {{17, 95}, 3},
        {{11, 77}, 1},   {{300, 50}, 1},  {{152, 26}, 1}, {{142, 18}, 1}, {{9, 18}, 1},
    };
    EXPECT_EQ(sizes, expected);
}

TEST(Bitmaps, GridsHaveWhiteCellsAndKeysAreOpaque) {
    for (const gfx_image* grid :
         {gfx_img_grid_g1, gfx_img_grid_g2, gfx_img_grid_g3, gfx_img_grid_g4, gfx_img_grid_g5}) {
        uint32_t white = 0;
        for (uint32_t i = 0; i < 320 * 216; ++i)
            white += pixel(grid, i) == 0xFFFF;
        // At least nine tenths of the 69120 pixels, more than 62208, must be 0xFFFF; the rest is
        // left for lines and marks.
        EXPECT_GT(white, 320u * 216u * 9 / 10);
    }
    for (const Listed& b : kListed) {
        // Key images are picked by their size, 64 x 25, so any bitmap of that size falls under the
        // rule that no pixel may be 0xFFFF, the transparent value.
        if (b.width != 64 || b.height != 25) continue;
        SCOPED_TRACE(b.name);
        for (uint32_t i = 0; i < 64 * 25; ++i)
            ASSERT_NE(pixel(b.image, i), 0xFFFF);
    }
}

// Normal key images are light, pressed ones dark with a yellow symbol.
TEST(Bitmaps, PressedKeysAreDarkWithAYellowSymbol) {
    auto green_sum = [](const gfx_image* image) {
        uint32_t g = 0;
        for (uint32_t i = 0; i < 64 * 25; ++i)
            g += (pixel(image, i) >> 5) & 0x3F;
        // The result is the mean, not the sum: the 6-bit green part averaged over the image, from
        // 0 to 63, with the fraction dropped.
        return g / (64 * 25);
    };
    const std::pair<const gfx_image*, const gfx_image*> pairs[] = {
        {gfx_img_key_up, gfx_img_key_up_pressed},
        {gfx_img_key_bell_off, gfx_img_key_bell_off_pressed},
        {gfx_img_key_blank, gfx_img_key_blank_pressed},
        {gfx_img_key_foot, gfx_img_key_foot_pressed}};
    for (auto [normal, pressed] : pairs) {
        EXPECT_GT(green_sum(normal), 40u);
        EXPECT_LT(green_sum(pressed), 20u);
    }
    int yellow = 0;
    for (uint32_t i = 0; i < 64 * 25; ++i) {
        const uint16_t v = pixel(gfx_img_key_ok_pressed, i);
        // Counts a pixel when red is above 28 of 31, green above 45 of 63 and blue below 8 of 31.
        // Pure yellow 0xFFE0 splits into 31, 63 and 0 and passes.
        yellow += (v >> 11) > 28 && ((v >> 5) & 0x3F) > 45 && (v & 0x1F) < 8;
    }
    EXPECT_GT(yellow, 20);
}

// Where a key's symbol lies and how far it spreads: the mean and standard deviation of x and
// y over its ink, the dark pixels of a normal (light) key weighted by how dark they are, so
// that the mixed edge pixels count in part at any size. The body's outline is left out.
struct Ink {
    double cx = 0, cy = 0, sx = 0, sy = 0;
};
Ink symbol_ink(const gfx_image* key) {
    const uint32_t w = gfx_image_width(key), h = gfx_image_height(key);
    double n = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The outline runs round the key's edge, a few pixels wide at most.
    const uint32_t mx = w / 16, my = h / 8;
    for (uint32_t y = my; y + my < h; ++y) {
        for (uint32_t x = mx; x + mx < w; ++x) {
            const int green = (pixel(key, y * w + x) >> 5) & 0x3F;
            const double ink = std::max(0, 40 - green);
            n += ink;
            x1 += ink * x;
            y1 += ink * y;
            x2 += ink * x * x;
            y2 += ink * y * y;
        }
    }
    Ink r;
    if (n == 0) return r;
    r.cx = x1 / n;
    r.cy = y1 / n;
    r.sx = std::sqrt(x2 / n - r.cx * r.cx);
    r.sy = std::sqrt(y2 / n - r.cy * r.cy);
    return r;
}

TEST(Bitmaps, TheTouchPanelDrawsItsOwnSetTwiceAsLarge) {
    for (const Twin& t : kTwins) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(gfx_image_width(t.touch), t.width);
        EXPECT_EQ(gfx_image_height(t.touch), t.height);
        EXPECT_EQ(t.height, 2 * gfx_image_height(t.of));
        // Key images fill their 160-pixel slot; everything else keeps its proportions.
        const bool key = gfx_image_width(t.of) == 64 && gfx_image_height(t.of) == 25;
        EXPECT_EQ(t.width, key ? 160u : 2 * gfx_image_width(t.of));
        ASSERT_TRUE(gfx_canvas_init(800, 480));
        EXPECT_EQ(gfx_panel_image(t.of), t.touch);
        EXPECT_EQ(gfx_panel_scale(), 2);
        ASSERT_TRUE(gfx_canvas_init(320, 240));
        EXPECT_EQ(gfx_panel_image(t.of), t.of);
        EXPECT_EQ(gfx_panel_scale(), 1);
    }
    // Bitmaps no page draws at a size tied to the panel have no twin.
    ASSERT_TRUE(gfx_canvas_init(800, 480));
    EXPECT_EQ(gfx_panel_image(gfx_img_sym_alarm), gfx_img_sym_alarm);
    EXPECT_EQ(std::size(kTwins), 57u);
}

// A touch panel key's body is stretched over its slot, but its symbol is twice the keypad
// key's in both directions, in the middle, not drawn 2.5 times as wide.
TEST(Bitmaps, TouchKeysStretchTheirBodyButNotTheirSymbol) {
    const std::pair<const gfx_image*, const gfx_image*> keys[] = {
        {gfx_img_key_up, gfx_img_key_up_touch},
        {gfx_img_key_brightness, gfx_img_key_brightness_touch},
        {gfx_img_key_boat, gfx_img_key_boat_touch},
        {gfx_img_key_bell_off, gfx_img_key_bell_off_touch},
        {gfx_img_key_ok, gfx_img_key_ok_touch},
        {gfx_img_key_bell_alarm_red, gfx_img_key_bell_alarm_red_touch}};
    for (auto [small, large] : keys) {
        const Ink s = symbol_ink(small), l = symbol_ink(large);
        ASSERT_GT(s.sx, 1.0);
        // Stretched with its body, a symbol would spread 2.5 times as wide.
        EXPECT_NEAR(l.sx / s.sx, 2.0, 0.15);
        EXPECT_NEAR(l.sy / s.sy, 2.0, 0.15);
        // The same place in its key, the key being 16 pixels wider on either side. Pixel
        // centres: x + 0.5.
        EXPECT_NEAR(l.cx + 0.5, 2 * (s.cx + 0.5) + 16, 1.5);
        EXPECT_NEAR(l.cy + 0.5, 2 * (s.cy + 0.5), 1.5);
    }
    // The light body reaches both ends of the slot.
    for (uint32_t x : {4u, 155u})
        EXPECT_GE((pixel(gfx_img_key_blank_touch, 25 * 160 + x) >> 5) & 0x3F, 40u) << x;
}

// The converter mixes partly covered edge pixels with the bitmap's backdrop.
TEST(Bitmaps, EdgePixelsAreMixedWithTheBackdrop) {
    // With keep_white set, visible white becomes 0xFFFE, one blue step lower, so that it cannot be
    // taken for the transparent 0xFFFF. In the quarter red case, red 64 of 255 becomes 8 of 31 and
    // blue 191 becomes 23 of 31, which packs to 0x4017.
    const struct {
        uint8_t r, g, b, a;
        uint16_t backdrop;
        bool keep_white;
        uint16_t expected;
    } cases[] = {
        {0, 0, 0, 0, 0x0000, true, 0xFFFF},                    // clear
        {0, 0, 0, BMP_CLEAR_ALPHA - 1, 0x0000, true, 0xFFFF},  // almost clear
        {255, 0, 0, 255, 0x0000, true, 0xF800},                // fully covered: the colour itself
        {0, 0, 0, 128, 0xFFFF, true, 0x7BEF},                  // black half over white: mid grey
        {255, 255, 255, 128, 0x0000, true, 0x8410},            // white half over black
        {255, 0, 0, 64, 0x001F, true, 0x4017},                 // a quarter red over blue
        {255, 255, 255, 255, 0x0000, true, 0xFFFE},            // opaque white is not transparent...
        {255, 255, 255, 100, 0xFFFF, true, 0xFFFE},            // ...nor a white edge on white
        {255, 255, 255, 255, 0xFFFF, false, 0xFFFF},           // except in the grids' white cells
    };
    for (const auto& c : cases) {
        // The casts matter: a uint8_t would be streamed as a character instead of a number.
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b) << " a "
                                        << int(c.a) << " over " << c.backdrop);
        EXPECT_EQ(bmp_pixel(c.r, c.g, c.b, c.a, c.backdrop, c.keep_white), c.expected);
    }
}

}  // namespace
