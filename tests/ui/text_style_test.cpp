// Text labels in the current style: where the box lies for each alignment, the clamping of x
// and y, and the face that a bad index leaves in place.
#include "ui/widgets/text_style.h"

#include "gfx/text.h"
#include "tests/ui/ui_fixture.h"

namespace {

class TextStyleTest : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT), 0);
    }
    // The rectangle the label drew, as its object recorded it.
    static gfx_rect drawn(int32_t x, int32_t y, const char* text, int32_t align) {
        gfx_objects_reset();
        text_style(GFX_FACE_SANS, 20, align, 1);
        draw_label(7, x, y, text, 0x0000, 100, GFX_LAYER_FOREGROUND);
        gfx_rect shown{}, pending{};
        gfx_object_rects(7, &shown, &pending);
        return pending;
    }
};

TEST_F(TextStyleTest, EachAlignmentPlacesTheTextInItsBox) {
    struct Case {
        const char* name;
        int32_t x, y, align;
        int32_t min_x0, max_x1;  // where the text may lie
        int32_t near_x;          // the edge or centre that follows x
    };
    const Case cases[] = {
        {"left from x", 100, 10, TEXT_ALIGN_LEFT, 100, 319, 100},
        {"right up to x", 100, 10, TEXT_ALIGN_RIGHT, 0, 100, 100},
        {"centred left of the middle", 60, 10, TEXT_ALIGN_CENTRE, 0, 120, 60},
        {"centred right of the middle", 280, 10, TEXT_ALIGN_CENTRE, 241, 319, 280},
        {"x beyond the right edge is the last column", 900, 10, TEXT_ALIGN_RIGHT, 0, 319, 319},
        {"negative x is the first column", -50, 10, TEXT_ALIGN_LEFT, 0, 319, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gfx_rect r = drawn(c.x, c.y, "Hello", c.align);
        ASSERT_LT(r.x0, r.x1);
        EXPECT_GE(r.x0, c.min_x0);
        EXPECT_LE(r.x1, c.max_x1);
        const int32_t follows = c.align == TEXT_ALIGN_LEFT    ? r.x0
                                : c.align == TEXT_ALIGN_RIGHT ? r.x1
                                                              : (r.x0 + r.x1) / 2;
        EXPECT_NEAR(follows, c.near_x, 4);
    }
}

// Rows of the foreground layer that text changed from transparent.
int32_t inked_rows(int32_t y0, int32_t y1) {
    const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
    int32_t rows = 0;
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = 0; x < 320; ++x) {
            if (fg[y * 320 + x] != GFX_TRANSPARENT) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

TEST_F(TextStyleTest, AScreenRowKeepsTheTextOnTheScreenPageAndABarRowOnTheBar) {
    gfx_fill_rect(-1, 0, 0, 319, 479, GFX_TRANSPARENT, 100, GFX_LAYER_FOREGROUND);
    drawn(10, 230, "Hello", TEXT_ALIGN_LEFT);
    EXPECT_GT(inked_rows(230, 239), 0);
    EXPECT_EQ(inked_rows(240, 479), 0);
    drawn(10, 5000, "Hello", TEXT_ALIGN_LEFT);  // the last row of the bar page
    EXPECT_EQ(inked_rows(240, 478), 0);
}

TEST_F(TextStyleTest, AFaceBeyondTheFourKeepsThePreviousFace) {
    text_style(GFX_FACE_SANS, 300, TEXT_ALIGN_RIGHT, 2);
    text_style(4, 12, TEXT_ALIGN_LEFT, 1);
    const TextStyle s = text_style_current();
    EXPECT_EQ(s.face, GFX_FACE_SANS);
    EXPECT_EQ(s.size, 12);
    text_style(-1, 300, TEXT_ALIGN_LEFT, 1);
    EXPECT_EQ(text_style_current().face, GFX_FACE_SANS);
    EXPECT_EQ(text_style_current().size, 300 & 0xFF);
}

}  // namespace
