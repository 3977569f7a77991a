// The compiled-in bitmaps: their headers, alignment and sizes, and the key-image pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>

#include "assets/tools/bmp_pixel.h"
#include "gfx/bitmaps.h"

namespace {

struct Listed {
    const gfx_image* image;
    uint32_t width, height;
    const char* name;
};

constexpr Listed kListed[] = {
#define GFX_BITMAP(name, w, h, source, style, white, backdrop) {name, w, h, #name},
#include "gfx/bitmap_list.h"
#undef GFX_BITMAP
};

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
        EXPECT_GT(white, 320u * 216u * 9 / 10);
    }
    for (const Listed& b : kListed) {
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
        yellow += (v >> 11) > 28 && ((v >> 5) & 0x3F) > 45 && (v & 0x1F) < 8;
    }
    EXPECT_GT(yellow, 20);
}

// The converter mixes partly covered edge pixels with the bitmap's backdrop.
TEST(Bitmaps, EdgePixelsAreMixedWithTheBackdrop) {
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
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b) << " a "
                                        << int(c.a) << " over " << c.backdrop);
        EXPECT_EQ(bmp_pixel(c.r, c.g, c.b, c.a, c.backdrop, c.keep_white), c.expected);
    }
}

}  // namespace
