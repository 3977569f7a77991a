// Text: UTF-8 cut-off, the glyph limit, alignment, kerning, coverage, large glyphs and bad
// input, drawn with the embedded faces on small layers.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <climits>
#include <string>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/changes.h"
#include "gfx/glyphs.h"
#include "gfx/pixel.h"
#include "gfx/text.h"

namespace {

// The suite loads the fonts once, and each test starts on a blank canvas whose layers are 320 x
// 240, since a layer has twice the canvas height. The helpers serve to compare whole pictures
// (render) or the rectangle an object recorded (drawn).
class TextTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT), 0); }
    void SetUp() override { ASSERT_TRUE(gfx_canvas_init(W, H)); }

    // Covers the whole layer, top left aligned without extra spacing. The colour 0xFFFE differs
    // from both the blank value 0 and the transparent value 0xFFFF, so drawn pixels can be told
    // apart.
    static gfx_text_box box(int32_t face, int32_t size, int32_t layer = GFX_LAYER_BACKGROUND) {
        return gfx_text_box{0, 0, W - 1, 2 * H - 1, face, size, layer, 0xFFFE, 0, 0, 0};
    }
    // The layer after drawing text alone on a fresh canvas.
    std::vector<uint16_t> render(const gfx_text_box& b, const std::string& text,
                                 int32_t opacity = 100) {
        // A new canvas each time, so that two pictures differ only by their text, box and opacity.
        // EXPECT is used because gtest's ASSERT macros cannot return from a function with a
        // result.
        EXPECT_TRUE(gfx_canvas_init(W, H));
        gfx_draw_text(-1, &b, text.c_str(), opacity);
        const uint16_t* p = gfx_layer_pixels(b.layer == 1 ? 1 : 2);
        return std::vector<uint16_t>(p, p + W * 2 * H);
    }
    static gfx_rect drawn(int32_t id) {
        gfx_rect r{};
        EXPECT_TRUE(gfx_object_rects(id, nullptr, &r));
        return r;
    }
    static constexpr int32_t W = 320;
    static constexpr int32_t H = 120;
};

// Pictures are compared because drawing returns no error: whatever follows the first malformed
// byte must leave exactly the picture of the four letters before it.
TEST_F(TextTest, InvalidUtf8EndsTheTextAndTheNextCallStartsAfresh) {
    const auto b = box(GFX_FACE_SANS, 20);
    const auto espa = render(b, "Espa");
    EXPECT_NE(render(b, "Espa\xC3\xB1ol"), espa);
    EXPECT_EQ(gfx_text_width(0, 20, "Espa\xC3\xB1ol", 0),
              gfx_text_width(0, 20, "Espa", 0) + gfx_text_width(0, 20, "\xC3\xB1ol", 0) +
                  /* kerning between a and ñ, none expected in DejaVu */ 0);
    // In order: a lead byte followed by a plain letter, a stray continuation byte, an overlong
    // form, a value past U+10FFFF, sequences cut after two and three bytes, and a byte UTF-8 never
    // uses.
    const char* cut[] = {
        "Espa\xC3\x41ol", "Espa\x80ol",       "Espa\xC0\x80", "Espa\xF5\x80\x80\x80",
        "Espa\xE2\x82",   "Espa\xF0\x9F\x98", "Espa\xFF"};
    for (const char* text : cut) {
        SCOPED_TRACE(text);
        EXPECT_EQ(render(b, text), espa);
    }
    // Whichever is drawn first comes right after broken text, so leftover decoder state would make
    // the two differ; the next line rules out that both are blank.
    EXPECT_EQ(render(b, "ol"), render(b, std::string("ol")));
    EXPECT_NE(render(b, "ol"), render(b, ""));
}

TEST_F(TextTest, OnlyTheFirst200CharactersAreLaidOut) {
    const std::string i200(200, 'i');
    // W is character 201 and adds no width. The second check shows that character 200 still
    // counts, as 199 letters are narrower.
    EXPECT_EQ(gfx_text_width(GFX_FACE_MONO, 5, (i200 + "W").c_str(), 0),
              gfx_text_width(GFX_FACE_MONO, 5, i200.c_str(), 0));
    EXPECT_GT(gfx_text_width(GFX_FACE_MONO, 5, i200.c_str(), 0),
              gfx_text_width(GFX_FACE_MONO, 5, i200.substr(1).c_str(), 0));
}

TEST_F(TextTest, AlignmentPlacesTheLaidOutWidth) {
    const char* text = "88.8";
    const int32_t w = gfx_text_width(GFX_FACE_NARROW, 30, text, 0);
    ASSERT_GT(w, 0);
    auto b = box(GFX_FACE_NARROW, 30);
    b.x1 = 319;
    gfx_draw_text(1, &b, text, 100);
    b.h_align = 1;
    gfx_draw_text(2, &b, text, 100);
    b.h_align = 2;
    gfx_draw_text(3, &b, text, 100);
    // Differences are taken because the first glyph's own left margin shifts all three alike. For
    // a 40-pixel text the right-aligned shift is 279.
    const int32_t left = drawn(1).x0;
    EXPECT_EQ(drawn(2).x0 - left, 319 / 2 - w / 2);  // a 40-pixel text starts at 139
    EXPECT_EQ(drawn(3).x0 - left, 319 - w);
    // Vertical: top puts the ascender at y0, bottom the descender at y1.
    auto v = box(GFX_FACE_NARROW, 30);
    // Top puts the baseline at 10 + ascender and bottom at 100 + descender, which is negative;
    // with 28 and -7 the same glyph moves by 93 - 38 = 55.
    v.y0 = 10;
    v.y1 = 100;
    gfx_draw_text(4, &v, "8", 100);
    v.v_align = 2;
    gfx_draw_text(5, &v, "8", 100);
    GfxSizedFace sized{};
    ASSERT_TRUE(gfx_face_sized(GFX_FACE_NARROW, 30, &sized));
    EXPECT_EQ(drawn(5).y0 - drawn(4).y0, (100 + sized.descender) - (10 + sized.ascender));
}

TEST_F(TextTest, KerningAndSpacingMoveThePen) {
    GfxSizedFace sized{};
    ASSERT_TRUE(gfx_face_sized(GFX_FACE_SANS, 40, &sized));
    // Without kerning data in the face the AV comparison below would prove nothing.
    EXPECT_TRUE(FT_HAS_KERNING(sized.face));
    EXPECT_LT(
        gfx_text_width(GFX_FACE_SANS, 40, "AV", 0),
        gfx_text_width(GFX_FACE_SANS, 40, "A", 0) + gfx_text_width(GFX_FACE_SANS, 40, "V", 0));
    // Spacing goes between characters and not after the last: three letters have two gaps, 2 * 3 =
    // 6.
    EXPECT_EQ(gfx_text_width(GFX_FACE_MONO, 20, "abc", 3),
              gfx_text_width(GFX_FACE_MONO, 20, "abc", 0) + 6);
}

TEST_F(TextTest, TheProportionalFaceCoversTheFiveLanguages) {
    GfxSizedFace sized{};
    ASSERT_TRUE(gfx_face_sized(GFX_FACE_SANS, 20, &sized));
    for (uint32_t c : {U'ñ', U'¿', U'é', U'è', U'ç', U'œ', U'ä', U'ö', U'ü', U'ß', U'à', U'ì', U'ò',
                       U'ù', U'É', U'°'}) {
        EXPECT_NE(gfx_glyph_index(sized, c), 0u) << c;
    }
    ASSERT_TRUE(gfx_face_sized(GFX_FACE_NARROW, 20, &sized));
    for (uint32_t c : {U'0', U'9', U'.', U'%', U'/', U'-', U'°'})
        EXPECT_NE(gfx_glyph_index(sized, c), 0u) << c;
}

// Coverage times opacity over 100, rounded down: 255 at 99 is 252.45 and gives 252, and 1 at 1
// gives 0.
TEST_F(TextTest, CoverageIsScaledInFixedPoint) {
    EXPECT_EQ(gfx_text_coverage(200, 50), 100u);
    EXPECT_EQ(gfx_text_coverage(255, 100), 255u);
    EXPECT_EQ(gfx_text_coverage(255, 99), 252u);
    EXPECT_EQ(gfx_text_coverage(255, 1), 2u);
    EXPECT_EQ(gfx_text_coverage(1, 1), 0u);
    // Translucent text changes fewer pixels to the full colour than opaque text.
    const auto b = box(GFX_FACE_SANS, 30);
    const auto full = render(b, "Wg", 100), half = render(b, "Wg", 50);
    // Full coverage at opacity 100 writes 0xFFFE itself; at 50 coverage stops at 127, so the
    // pixels are mixed with the blank layer and none may reach it.
    int full_solid = 0, half_solid = 0, half_drawn = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        full_solid += full[i] == 0xFFFE;
        half_solid += half[i] == 0xFFFE;
        half_drawn += half[i] != 0;
    }
    EXPECT_GT(full_solid, 0);
    EXPECT_EQ(half_solid, 0);
    EXPECT_GT(half_drawn, 0);
}

TEST_F(TextTest, TextOverATransparentForegroundBlendsWithTheBackground) {
    gfx_fill_layer(0x001F, GFX_LAYER_BACKGROUND);
    gfx_fill_layer(GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    auto b = box(GFX_FACE_SANS, 30, GFX_LAYER_FOREGROUND);
    b.colour = 0xF800;
    gfx_draw_text(-1, &b, "O", 100);
    const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
    int edges = 0;
    for (int32_t i = 0; i < W * H; ++i) {
        if (fg[i] == GFX_TRANSPARENT || fg[i] == 0xF800) continue;
        ++edges;
        // An edge pixel mixes red with the blue underneath, never with the transparent value.
        bool mixed = false;
        // The glyph's coverage at this pixel is not known here, so each value strictly between
        // none and full is tried.
        for (uint32_t v = 1; v < 255 && !mixed; ++v)
            mixed = fg[i] == gfx_blend(0xF800, 0x001F, v);
        EXPECT_TRUE(mixed) << i;
    }
    EXPECT_GT(edges, 10);
}

TEST_F(TextTest, GlyphsTooLargeForTheSmallBitmapCacheAreStillDrawn) {
    ASSERT_TRUE(gfx_canvas_init(800, 400));
    struct Case {
        int32_t face, size;
        const char* text;
    };
    // Per mille at 100 px advances more than 127 pixels; W at 300 px is wider than 255.
    for (const Case& c : {Case{GFX_FACE_SANS, 100, "\xE2\x80\xB0"}, Case{GFX_FACE_SANS, 300, "W"},
                          Case{GFX_FACE_NARROW, 100, "%"}, Case{GFX_FACE_NARROW, 100, "W"}}) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(gfx_canvas_init(800, 400));
        gfx_text_box b{0, 0, 799, 799, c.face, c.size, GFX_LAYER_BACKGROUND, 0xFFFE, 0, 0, 0};
        gfx_draw_text(7, &b, c.text, 100);
        gfx_rect r{};
        ASSERT_TRUE(gfx_object_rects(7, nullptr, &r));
        // Loose bounds that a dropped glyph misses: at 300 px the record must be wider than 150
        // and more than 1200 pixels must be solid.
        EXPECT_GT(r.x1 - r.x0, c.size / 2);
        int solid = 0;
        for (int32_t i = 0; i < 800 * 800; ++i)
            solid += gfx_layer_pixels(1)[i] == 0xFFFE;
        EXPECT_GT(solid, c.size * 4);
    }
    EXPECT_GT(gfx_text_width(GFX_FACE_SANS, 100, "\xE2\x80\xB0", 0), 127);
}

TEST_F(TextTest, BadRequestsDrawNothing) {
    const gfx_text_box ok = box(GFX_FACE_SANS, 20);
    auto check = [](const gfx_text_box* b, const char* text, int32_t opacity) {
        ASSERT_TRUE(gfx_canvas_init(W, H));
        gfx_draw_text(3, b, text, opacity);
        EXPECT_FALSE(gfx_object_rects(3, nullptr, nullptr));
        EXPECT_EQ(gfx_changes_pending(0), 0);
    };
    check(&ok, "", 100);
    check(&ok, nullptr, 100);
    check(nullptr, "x", 100);
    // Unlike a bitmap, text at opacity 0 records no area.
    check(&ok, "x", 0);
    check(&ok, "x", -3);
    // A space moves the pen but has no pixels, so nothing is recorded.
    check(&ok, " ", 100);
    for (int32_t face : {-1, 4, 1000}) {
        auto b = ok;
        b.face = face;
        check(&b, "x", 100);
    }
    for (int32_t size : {0, -20, GFX_TEXT_MAX_SIZE + 1}) {
        auto b = ok;
        b.size = size;
        check(&b, "x", 100);
    }
    // A box wholly outside the layer, or reversed, paints nothing.
    for (auto [x0, x1] :
         {std::pair{-500, -100}, {100, 50}, {2000, 3000}, {INT32_MIN, INT32_MIN + 5}}) {
        auto b = ok;
        b.x0 = x0;
        b.x1 = x1;
        ASSERT_TRUE(gfx_canvas_init(W, H));
        gfx_draw_text(-1, &b, "Wide text", 100);
        for (int32_t i = 0; i < W * 2 * H; ++i)
            ASSERT_EQ(gfx_layer_pixels(1)[i], 0);
    }
}

TEST_F(TextTest, ExtremeBoxesAndSpacingDoNotWrapAround) {
    // Aligned to a far corner of a huge box the text lies far outside the layer; centred in a
    // box symmetric about the origin it straddles the layer's corner. Overflowing arithmetic
    // would put it anywhere.
    struct Case {
        int32_t h_align, v_align, spacing;
        bool visible;
    };
    // The middle of INT32_MIN..INT32_MAX is about 0, so in the centred case part of the text lies
    // at positive coordinates. With left alignment and a spacing of INT32_MAX the second letter
    // comes back to an x near 0, but the box's top at INT32_MIN still keeps it out of sight.
    for (const Case& c : {Case{0, 0, 0, false}, Case{2, 2, 0, false}, Case{0, 0, INT32_MAX, false},
                          Case{2, 0, INT32_MIN, false}, Case{1, 1, 0, true}}) {
        SCOPED_TRACE(c.h_align * 10 + c.v_align);
        ASSERT_TRUE(gfx_canvas_init(W, H));
        const gfx_text_box b{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, GFX_FACE_SANS, 20,
                             1,         0x1234,    c.h_align, c.v_align, c.spacing};
        gfx_draw_text(-1, &b, "WWW", 100);
        int painted = 0;
        for (int32_t i = 0; i < W * 2 * H; ++i)
            painted += gfx_layer_pixels(1)[i] != 0;
        EXPECT_EQ(painted > 0, c.visible);
    }
}

TEST(Fonts, AMissingFontOrNoEngineDrawsNothing) {
    const gfx_font_entry missing[2] = {{nullptr, nullptr, 0}, gfx_font_table[0]};
    // Loading still returns 0 with an unusable entry; the gap shows only when that face is drawn.
    ASSERT_EQ(gfx_fonts_init(missing, 2), 0);
    ASSERT_TRUE(gfx_canvas_init(100, 50));
    gfx_text_box b{0, 0, 99, 99, 0, 20, 1, 0xFFFE, 0, 0, 0};
    gfx_draw_text(1, &b, "x", 100);
    EXPECT_FALSE(gfx_object_rects(1, nullptr, nullptr));
    // Face 1 is a real font, so a bad entry must not take its neighbour down. Object 1 is reused:
    // it had no record until this draw.
    b.face = 1;
    gfx_draw_text(1, &b, "x", 100);
    EXPECT_TRUE(gfx_object_rects(1, nullptr, nullptr));
    b.face = 2;  // beyond the count given
    gfx_draw_text(2, &b, "x", 100);
    EXPECT_FALSE(gfx_object_rects(2, nullptr, nullptr));
    const uint32_t garbage_length = 4;
    const uint8_t garbage[4] = {1, 2, 3, 4};
    const gfx_font_entry broken[1] = {{garbage, &garbage_length, 0}};
    ASSERT_EQ(gfx_fonts_init(broken, 1), 0);
    b.face = 0;
    gfx_draw_text(3, &b, "x", 100);
    EXPECT_FALSE(gfx_object_rects(3, nullptr, nullptr));
    // The faces are shared by the whole process, so the full table is put back for whatever runs
    // next.
    EXPECT_EQ(gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT), 0);
    EXPECT_TRUE(gfx_fonts_ready());
}

}  // namespace
