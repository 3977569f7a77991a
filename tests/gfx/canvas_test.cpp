// Layers, fills, objects and change tracking on a tiny canvas.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/canvas.h"
#include "gfx/changes.h"
#include "gfx/pixel.h"
#include "gfx/shortcuts.h"

namespace {

// Draws on a 10 by 10 canvas through the gfx calls, then reads back the layer pixels, the pending
// change lists and the object rectangles. The library state is global, so the fixture initialises
// the canvas before each of its tests, and the two plain tests at the end call init themselves. A
// fill paints a layer, marks a change and extends its object's pending rectangle. gfx_compose then
// drains one change list and turns pending rectangles into shown ones, so the order of fill, erase
// and compose decides what a test sees.
constexpr int32_t W = 10;
constexpr int32_t H = 10;

class CanvasTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(gfx_canvas_init(W, H)); }
    // A layer is 2 * H rows of W pixels: rows 0..9 are the screen and rows 10..19 the panel page.
    // Nothing is range-checked, so y must stay below 20 and x below 10.
    static uint16_t px(int32_t layer, int32_t x, int32_t y) {
        return gfx_layer_pixels(layer)[y * W + x];
    }
    // Takes the changes out of the current list, so a second call does not see them again. The
    // buffer has room for GFX_MAX_CHANGES before the call and is then cut to the number returned.
    static std::vector<gfx_rect> changes() {
        std::vector<gfx_rect> r(GFX_MAX_CHANGES);
        r.resize(static_cast<size_t>(gfx_changes_take(r.data())));
        return r;
    }
    // Count of pixels of the layer equal to colour inside (x0..x1, y0..y1), and outside it.
    static std::pair<int, int> count(int32_t layer, uint16_t colour, gfx_rect in) {
        int inside = 0, outside = 0;
        for (int32_t y = 0; y < 2 * H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                // Scans both pages, so paint that strays into the panel page shows up in the
                // outside count.
                if (px(layer, x, y) != colour) continue;
                const bool i = x >= in.x0 && x <= in.x1 && y >= in.y0 && y <= in.y1;
                (i ? inside : outside)++;
            }
        }
        return {inside, outside};
    }
};

bool same(const gfx_rect& a, const gfx_rect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

TEST_F(CanvasTest, FillRectSortsCornersAndClipsToTheLayer) {
    struct Case {
        const char* name;
        int32_t x0, y0, x1, y1;
        gfx_rect painted;  // x0 > x1: nothing
        int32_t layer;
    };
    const Case cases[] = {
        {"reversed corners", 7, 7, 3, 3, {3, 3, 7, 7}, GFX_LAYER_BACKGROUND},
        {"negative corner", -5, -5, 3, 3, {0, 0, 3, 3}, GFX_LAYER_FOREGROUND},
        {"into the panel page", 2, 8, 4, 13, {2, 8, 4, 13}, 7},
        {"huge", -2000000000, -2000000000, 2000000000, 2000000000, {0, 0, W - 1, 2 * H - 1}, 1},
        {"wholly left of the layer", -9, 2, -1, 4, {1, 0, 0, 0}, 1},
        {"wholly below the panel page", 0, 20, 5, 25, {1, 0, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(gfx_canvas_init(W, H));
        gfx_fill_rect(-1, c.x0, c.y0, c.x1, c.y1, 0x1234, 100, c.layer);
        // Both corners are inclusive, hence the + 1: 3..7 in both directions is 5 * 5 = 25 pixels.
        // The {1, 0, 0, 0} rows give 0.
        const int area = c.painted.x0 > c.painted.x1 ? 0
                                                     : (c.painted.x1 - c.painted.x0 + 1) *
                                                           (c.painted.y1 - c.painted.y0 + 1);
        // Layer 1 is the background; any other number, such as the 7 above, is expected to paint
        // the foreground, layer 2.
        EXPECT_EQ(count(c.layer == 1 ? 1 : 2, 0x1234, c.painted), std::make_pair(area, 0));
    }
}

TEST_F(CanvasTest, MarkedRectangleIsClampedToTheScreen) {
    gfx_fill_rect(-1, -5, -5, 3, 3, 0x1234, 100, GFX_LAYER_BACKGROUND);
    gfx_fill_rect(-1, 0, 12, 9, 15, 0x1234, 100, GFX_LAYER_FOREGROUND);  // panel page only
    gfx_mark_changed(8, 8, 40, 40);
    gfx_mark_changed(5, 5, 4, 9);  // empty
    const auto c = changes();
    ASSERT_EQ(c.size(), 2u);
    // The newest change comes first: c[0] is the explicit mark, cut from 8..40 to 8..9, and c[1]
    // the earlier fill. The fill in rows 12..15 and the empty rectangle leave no entry.
    EXPECT_TRUE(same(c[1], {0, 0, 3, 3}));
    EXPECT_TRUE(same(c[0], {8, 8, 9, 9}));
}

TEST_F(CanvasTest, OpacityZeroTouchesNothing) {
    gfx_fill_rect(5, 1, 1, 4, 4, 0x1234, 0, GFX_LAYER_BACKGROUND);
    gfx_fill_rect(5, 1, 1, 4, 4, 0x1234, -7, GFX_LAYER_BACKGROUND);
    // Relies on init having left the layer all zero: the full 10 * 20 = 200 pixels must still be
    // so.
    EXPECT_EQ(count(1, 0x0000, {0, 0, W - 1, 2 * H - 1}), std::make_pair(W * 2 * H, 0));
    EXPECT_FALSE(gfx_object_rects(5, nullptr, nullptr));
    for (int k = 0; k < GFX_CHANGE_LISTS; ++k)
        EXPECT_EQ(gfx_changes_pending(k), 0);
}

TEST_F(CanvasTest, TranslucentFillBlendsAndForegroundTakesTheBackgroundUnderTransparency) {
    gfx_fill_layer(0x001F, GFX_LAYER_BACKGROUND);  // blue
    gfx_fill_layer(GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    gfx_fill_rect(-1, 0, 0, 0, 0, 0xF800, 50, GFX_LAYER_FOREGROUND);
    gfx_fill_rect(-1, 1, 0, 1, 0, 0xF800, 50, GFX_LAYER_BACKGROUND);
    // a = 50 * 255 / 100 = 127: red 127 * 31 >> 8 = 15, blue 128 * 31 >> 8 = 15.
    const uint16_t mixed = (15 << 11) | 15;
    EXPECT_EQ(px(2, 0, 0), mixed);
    EXPECT_EQ(px(1, 0, 0), 0x001F);
    EXPECT_EQ(px(1, 1, 0), mixed);
    EXPECT_EQ(px(2, 1, 0), GFX_TRANSPARENT);
    // Opacity 100 and above paints, even the transparent value on the foreground.
    gfx_fill_rect(-1, 0, 0, 0, 0, GFX_TRANSPARENT, 250, GFX_LAYER_FOREGROUND);
    EXPECT_EQ(px(2, 0, 0), GFX_TRANSPARENT);
}

TEST_F(CanvasTest, BlendTableEntriesAreScaledProducts) {
    EXPECT_EQ(gfx_blend_table[255][63], 62);
    EXPECT_EQ(gfx_blend_table[128][31], 15);
    EXPECT_EQ(gfx_blend_table[0][63], 0);
    // Even alpha 255 loses one step per channel, because the product is shifted by 8 and not
    // divided by 255: red 31 * 255 >> 8 = 30, green 63 becomes 62, and blue, 30 in 0xFFFE, becomes
    // 29.
    EXPECT_EQ(gfx_blend(0xFFFE, 0x0000, 255), (30 << 11) | (62 << 5) | 29);
}

TEST_F(CanvasTest, EraseClearsExactlyWhatTheObjectShowed) {
    gfx_fill_layer(GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    gfx_fill_rect(5, 1, 1, 4, 2, 0x0001, 100, GFX_LAYER_FOREGROUND);
    gfx_fill_rect(5, 6, 6, 6, 6, 0x0001, 100, GFX_LAYER_FOREGROUND);
    gfx_fill_rect(6, 8, 0, 9, 0, 0x0001, 100, GFX_LAYER_FOREGROUND);
    gfx_erase_object(5, GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);  // nothing shown yet
    // Object 5 painted 4 * 2 + 1 pixels and object 6 painted 2. The erase removed none, since an
    // object has no shown rectangle until a compose.
    EXPECT_EQ(count(2, 0x0001, {0, 0, W - 1, 2 * H - 1}).first, 8 + 1 + 2);
    gfx_compose(nullptr);
    // Frame 2: erase what 5 showed (the box 1,1..6,6), draw the new value elsewhere.
    gfx_erase_object(5, GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    gfx_fill_rect(5, 0, 8, 0, 8, 0x0001, 100, GFX_LAYER_FOREGROUND);
    // Object 6's two pixels lie outside the erased box and survive; the one outside the counted
    // area is the new pixel at 0,8.
    EXPECT_EQ(count(2, 0x0001, {8, 0, 9, 0}), std::make_pair(2, 1));
    EXPECT_EQ(px(2, 0, 8), 0x0001);
    gfx_rect shown{}, pending{};
    ASSERT_TRUE(gfx_object_rects(5, &shown, &pending));
    EXPECT_TRUE(same(shown, {1, 1, 6, 6}));
    EXPECT_TRUE(same(pending, {0, 8, 0, 8}));
    gfx_compose(nullptr);
    ASSERT_TRUE(gfx_object_rects(5, &shown, &pending));
    EXPECT_TRUE(same(shown, {0, 8, 0, 8}));
    // An empty pending rectangle has its x0 at or beyond the canvas width, so the next extend can
    // shrink it to fit.
    EXPECT_GE(pending.x0, W);
    // A present without new drawing keeps the shown rectangle.
    gfx_compose(nullptr);
    ASSERT_TRUE(gfx_object_rects(5, &shown, nullptr));
    EXPECT_TRUE(same(shown, {0, 8, 0, 8}));
    gfx_objects_reset();
    EXPECT_FALSE(gfx_object_rects(5, nullptr, nullptr));
}

TEST_F(CanvasTest, ObjectTableIgnoresMinusOneAndNewIdsWhenFull) {
    gfx_objects_reset();
    gfx_object_extend(-1, 0, 0, 1, 1);
    EXPECT_FALSE(gfx_object_rects(-1, nullptr, nullptr));
    // Ids 7, 1007, 2007 and so on fill the table exactly; 123456 is not among them, so it would
    // need a new entry.
    for (int32_t id = 0; id < GFX_MAX_OBJECTS; ++id)
        gfx_object_extend(id * 1000 + 7, 0, 0, 0, 0);
    gfx_object_extend(123456, 0, 0, 0, 0);
    EXPECT_FALSE(gfx_object_rects(123456, nullptr, nullptr));
    gfx_object_extend(7, 3, 3, 4, 4);  // an existing id still grows
    gfx_rect pending{};
    ASSERT_TRUE(gfx_object_rects(7, nullptr, &pending));
    EXPECT_TRUE(same(pending, {0, 0, 4, 4}));
    const int32_t a = gfx_new_object_id();
    EXPECT_GE(a, GFX_FIRST_NEW_OBJECT_ID);
    EXPECT_EQ(gfx_new_object_id(), a + 1);
}

TEST_F(CanvasTest, EveryChangeReachesAllThreeListsAndEachPresentDrainsOne) {
    gfx_mark_changed(0, 0, 1, 1);
    EXPECT_EQ(gfx_change_list_index(), 0);
    gfx_compose(nullptr);
    gfx_mark_changed(2, 2, 3, 3);
    EXPECT_EQ(gfx_change_list_index(), 1);
    EXPECT_EQ(gfx_changes_pending(0), 1);
    EXPECT_EQ(gfx_changes_pending(1), 2);
    EXPECT_EQ(gfx_changes_pending(2), 2);
    // The index goes 1, 2, 0 and back to 1, so these three presents empty all the lists, which the
    // pool check below needs. Identical rectangles are not merged: each mark takes one node per
    // list.
    gfx_compose(nullptr);
    gfx_compose(nullptr);
    gfx_compose(nullptr);
    EXPECT_EQ(gfx_changes_pending(1), 0);
    EXPECT_EQ(gfx_change_list_index(), 1);
    // An exhausted pool: the last change only reaches the lists that got a node.
    for (int i = 0; i < GFX_MAX_CHANGES / 3; ++i)
        gfx_mark_changed(0, 0, 0, 0);
    gfx_mark_changed(0, 0, 0, 0);
    EXPECT_EQ(gfx_changes_pending(0), GFX_MAX_CHANGES / 3);
    EXPECT_EQ(gfx_changes_pending(1), GFX_MAX_CHANGES / 3);
}

TEST_F(CanvasTest, PanelHeightIsClampedToTheScreen) {
    gfx_set_panel_height(1000);
    EXPECT_EQ(gfx_panel_height(), static_cast<uint32_t>(H));
    gfx_set_panel_height(3);
    EXPECT_EQ(gfx_panel_height(), 3u);
}

// A plain TEST, because the fixture's SetUp requires init to succeed. After a refusal the width is
// 0 and the drawing calls must return without touching a layer.
TEST(CanvasInit, RefusesUnusableSizesAndThenDrawsNothing) {
    for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {9, 10}, {100000, 10}}) {
        EXPECT_FALSE(gfx_canvas_init(w, h));
        EXPECT_EQ(gfx_width(), 0);
        gfx_fill_rect(1, 0, 0, 5, 5, 0, 100, 1);
        gfx_clear(0, 0);
        gfx_erase_object(1, 0, 1);
        gfx_compose(nullptr);
    }
}

}  // namespace

namespace {

// An erase followed by a fill: left out only where the fill is opaque on the same layer and
// covers all it would paint, and the layers, the changes and the composed buffer are those of
// the erase painted first in every case.
TEST(CoveredErase, LeavesOutOnlyWhatTheNextFillPaintsOver) {
    const struct {
        const char* name;
        gfx_rect fill;
        int32_t opacity, layer;
    } cases[] = {
        {"the same rectangle", {2, 2, 6, 5}, 100, GFX_LAYER_FOREGROUND},
        {"a larger one", {1, 1, 8, 8}, 100, GFX_LAYER_FOREGROUND},
        {"one a pixel short", {2, 2, 6, 4}, 100, GFX_LAYER_FOREGROUND},
        {"translucent", {1, 1, 8, 8}, 50, GFX_LAYER_FOREGROUND},
        {"the other layer", {1, 1, 8, 8}, 100, GFX_LAYER_BACKGROUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> layers[2], composed[2];
        // The first round paints the erase in full as the reference, the second allows the
        // shortcut; init gives both the same start.
        for (int with = 0; with < 2; ++with) {
            gfx_set_shortcuts(with != 0 ? GFX_SHORTCUT_ALL
                                        : GFX_SHORTCUT_ALL & ~GFX_SHORTCUT_COVERED_ERASE);
            ASSERT_TRUE(gfx_canvas_init(W, H));
            gfx_fill_layer(0x0841, GFX_LAYER_BACKGROUND);
            gfx_fill_layer(GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
            gfx_fill_rect(7, 2, 2, 6, 5, 0xF800, 100, GFX_LAYER_FOREGROUND);
            std::vector<uint16_t> back(W * H, 0);
            // One compose per change list drains the setup's changes from all three, and the first
            // also makes object 7's rectangle shown, so that the erase has something to clear. The
            // last compose then works from the changes of the erase and the fill alone.
            for (int k = 0; k < GFX_CHANGE_LISTS; ++k)
                gfx_compose(back.data());
            gfx_erase_object(7, GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
            gfx_fill_rect(7, c.fill.x0, c.fill.y0, c.fill.x1, c.fill.y1, 0x07E0, c.opacity,
                          c.layer);
            const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
            const uint16_t* bg = gfx_layer_pixels(GFX_LAYER_BACKGROUND);
            // Both pages of both layers are compared. In the case a pixel short, row 5 is not
            // covered by the fill and must still come out erased.
            layers[with].assign(fg, fg + W * 2 * H);
            layers[with].insert(layers[with].end(), bg, bg + W * 2 * H);
            gfx_compose(back.data());
            composed[with] = back;
        }
        EXPECT_EQ(layers[1], layers[0]);
        EXPECT_EQ(composed[1], composed[0]);
    }
    gfx_set_shortcuts(GFX_SHORTCUT_ALL);
}

}  // namespace
