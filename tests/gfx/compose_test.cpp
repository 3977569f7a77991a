// The compositor: merging, pair widening, the panel strip and the panel pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/changes.h"
#include "gfx/shortcuts.h"

// Found by argument lookup for the global gfx_rect.
bool operator==(const gfx_rect& a, const gfx_rect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
void PrintTo(const gfx_rect& r, std::ostream* os) {
    *os << "(" << r.x0 << "," << r.y0 << ")-(" << r.x1 << "," << r.y1 << ")";
}

namespace {

bool overlap(const gfx_rect& a, const gfx_rect& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// The merge the way it reads: compare each rectangle with every later one, join the first
// overlapping pair and start again from the head, until a full scan joins nothing.
std::vector<gfx_rect> reference_merge(std::vector<gfx_rect> list) {
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < list.size() && !joined; ++i) {
            for (size_t j = i + 1; j < list.size() && !joined; ++j) {
                if (!overlap(list[i], list[j])) continue;
                list[i] = {std::min(list[i].x0, list[j].x0), std::min(list[i].y0, list[j].y0),
                           std::max(list[i].x1, list[j].x1), std::max(list[i].y1, list[j].y1)};
                list.erase(list.begin() + static_cast<ptrdiff_t>(j));
                joined = true;
            }
        }
    }
    return list;
}

std::vector<gfx_rect> sorted(std::vector<gfx_rect> v) {
    std::sort(v.begin(), v.end(), [](const gfx_rect& a, const gfx_rect& b) {
        return std::tie(a.x0, a.y0, a.x1, a.y1) < std::tie(b.x0, b.y0, b.x1, b.y1);
    });
    return v;
}

std::vector<gfx_rect> merge(std::vector<gfx_rect> v) {
    v.resize(static_cast<size_t>(gfx_merge_changes(v.data(), static_cast<int32_t>(v.size()))));
    return sorted(v);
}

TEST(Merge, JoinsRectanglesThatShareAPixelOnly) {
    struct Case {
        const char* name;
        std::vector<gfx_rect> in, out;
    };
    const Case cases[] = {
        {"adjacent, no shared pixel",
         {{0, 0, 9, 9}, {10, 0, 19, 9}},
         {{0, 0, 9, 9}, {10, 0, 19, 9}}},
        {"sharing an edge column", {{0, 0, 10, 9}, {10, 0, 19, 9}}, {{0, 0, 19, 9}}},
        {"diagonal neighbours", {{0, 0, 4, 4}, {5, 5, 9, 9}}, {{0, 0, 4, 4}, {5, 5, 9, 9}}},
        {"gap of one", {{0, 0, 4, 4}, {6, 0, 9, 4}}, {{0, 0, 4, 4}, {6, 0, 9, 4}}},
        // The join of the first two reaches the third, which touched neither.
        {"chain through a grown box", {{0, 0, 2, 8}, {2, 8, 8, 8}, {5, 0, 6, 1}}, {{0, 0, 8, 8}}},
        {"contained", {{0, 0, 9, 9}, {3, 3, 4, 4}, {3, 3, 4, 4}}, {{0, 0, 9, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(merge(c.in), sorted(c.out));
    }
}

TEST(Merge, AgreesWithTheRescanningMergeOnRandomSets) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        const int n = 1 + static_cast<int>(rng() % 60);
        const int side = 8 + static_cast<int>(rng() % 300);
        std::vector<gfx_rect> in;
        for (int i = 0; i < n; ++i) {
            const int32_t x = static_cast<int32_t>(rng() % 320),
                          y = static_cast<int32_t>(rng() % 240);
            in.push_back({x, y, x + static_cast<int32_t>(rng() % side) / 8,
                          y + static_cast<int32_t>(rng() % side) / 8});
        }
        SCOPED_TRACE(round);
        ASSERT_EQ(merge(in), sorted(reference_merge(in)));
    }
}

TEST(Merge, SetsThatTouchTooManyCellsStillMergeWhole) {
    // 4000 long rows a pixel apart, each across the whole grid: more cell entries than the
    // merge keeps, so it finishes without its grid.
    std::vector<gfx_rect> rows;
    for (int32_t k = 0; k < 4000; ++k)
        rows.push_back({0, 2 * k, 7999, 2 * k});
    EXPECT_EQ(merge(rows), sorted(rows));
    // A column through all of them joins them into one.
    std::vector<gfx_rect> joined = rows;
    joined.push_back({4000, 0, 4000, 7998});
    EXPECT_EQ(merge(joined), (std::vector<gfx_rect>{{0, 0, 7999, 7998}}));
    // And a column that reaches only the last thousand.
    std::vector<gfx_rect> part = rows;
    part.insert(part.begin(), {4000, 6000, 4000, 7998});
    std::vector<gfx_rect> want(rows.begin(), rows.begin() + 3000);
    want.push_back({0, 6000, 7999, 7998});
    EXPECT_EQ(merge(part), sorted(want));
}

constexpr int32_t W = 10;
constexpr int32_t H = 10;

class ComposeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gfx_canvas_init(W, H));
        back.assign(W * H, 0x5555);
    }
    // The start-up clear reaches all three buffers; run it through so each test starts with
    // empty change lists and the list index at 0.
    void settle() {
        for (int i = 0; i < GFX_CHANGE_LISTS; ++i)
            gfx_compose(back.data());
    }
    uint16_t at(int32_t x, int32_t y) const { return back[y * W + x]; }
    std::vector<uint16_t> back;
};

TEST_F(ComposeTest, OnlyChangedPairsAreComposedForegroundOverBackground) {
    gfx_fill_layer(0x0011, GFX_LAYER_BACKGROUND);
    gfx_fill_layer(GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    gfx_fill_rect(-1, 2, 2, 2, 2, 0x0F00, 100, GFX_LAYER_FOREGROUND);
    gfx_fill_rect(-1, 5, 2, 5, 2, 0x0F00, 100, GFX_LAYER_FOREGROUND);
    // Every buffer has had the drawing; now mark a rectangle starting at an odd column.
    settle();
    back.assign(W * H, 0x5555);
    gfx_mark_changed(3, 2, 4, 2);
    gfx_compose(back.data());
    EXPECT_EQ(at(1, 2), 0x5555);
    EXPECT_EQ(at(2, 2), 0x0F00);  // the pixel left of the odd start comes along
    EXPECT_EQ(at(3, 2), 0x0011);
    EXPECT_EQ(at(4, 2), 0x0011);
    EXPECT_EQ(at(5, 2), 0x0F00);  // and the right half of the last pair
    EXPECT_EQ(at(6, 2), 0x5555);
    EXPECT_EQ(at(3, 1), 0x5555);
    EXPECT_EQ(at(3, 3), 0x5555);
}

TEST_F(ComposeTest, PanelShowsThePanelPageAndAShrinkingPanelMarksWhatItUncovers) {
    gfx_fill_layer(0x0011, GFX_LAYER_BACKGROUND);
    gfx_fill_layer(GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    gfx_fill_rect(-1, 0, H, W - 1, 2 * H - 1, 0x0F00, 100, GFX_LAYER_FOREGROUND);
    gfx_fill_rect(-1, 0, H + 1, 3, H + 1, GFX_TRANSPARENT, 100, GFX_LAYER_FOREGROUND);
    settle();
    gfx_set_panel_height(4);
    back.assign(W * H, 0x5555);
    gfx_compose(back.data());
    // Screen rows 6..9 show panel rows 10..13 over background rows 6..9; nothing else moved.
    EXPECT_EQ(at(0, 5), 0x5555);
    EXPECT_EQ(at(9, 6), 0x0F00);
    EXPECT_EQ(at(0, 7), 0x0011);
    EXPECT_EQ(at(4, 7), 0x0F00);
    EXPECT_EQ(at(9, 9), 0x0F00);
    // The panel pass runs on every present, changed or not.
    back.assign(W * H, 0x5555);
    gfx_compose(back.data());
    EXPECT_EQ(at(9, 9), 0x0F00);

    gfx_set_panel_height(3);
    back.assign(W * H, 0x5555);
    const int32_t list = gfx_change_list_index();
    gfx_compose(back.data());
    // Rows H-4-1 .. H-3-1 (5 and 6) were marked: recomposed from the screen rows.
    EXPECT_EQ(gfx_changes_pending((list + 1) % 3), 1);
    EXPECT_EQ(at(0, 4), 0x5555);
    EXPECT_EQ(at(0, 5), 0x0011);
    EXPECT_EQ(at(0, 6), 0x0011);
    EXPECT_EQ(at(0, 7), 0x0F00);
}

TEST_F(ComposeTest, BackBufferMatchesTheLayersAfterRandomDrawing) {
    std::mt19937 rng(3);
    for (int frame = 0; frame < 50; ++frame) {
        for (int i = 0; i < 6; ++i) {
            const int32_t x0 = static_cast<int32_t>(rng() % 14) - 2,
                          y0 = static_cast<int32_t>(rng() % 14) - 2;
            const uint16_t colour = rng() % 3 == 0 ? GFX_TRANSPARENT : static_cast<uint16_t>(rng());
            gfx_fill_rect(-1, x0, y0, x0 + static_cast<int32_t>(rng() % 4),
                          y0 + static_cast<int32_t>(rng() % 4), colour,
                          static_cast<int32_t>(rng() % 120), rng() % 2 == 0 ? 1 : 2);
        }
        gfx_compose(back.data());
    }
    // Two more presents so this buffer has seen the changes of the other two.
    std::vector<uint16_t> others(W * H);
    gfx_compose(others.data());
    gfx_compose(others.data());
    gfx_compose(back.data());
    const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
    const uint16_t* bg = gfx_layer_pixels(GFX_LAYER_BACKGROUND);
    for (int32_t i = 0; i < W * H; ++i) {
        ASSERT_EQ(back[i], fg[i] == GFX_TRANSPARENT ? bg[i] : fg[i]) << "pixel " << i;
    }
}

// Long spans over whole rows, the panel as one run and the whole-screen shortcut against a
// pixel-by-pixel composition of random layers. The merge composes its bounding boxes; the exact
// changes only the marked pixels (each rectangle in whole pairs), and nothing else is written.
TEST(ComposeSpans, AgreeWithAPixelByPixelComposition) {
    constexpr int32_t w = 64, h = 40;
    constexpr uint16_t kUntouched = 0x1234;
    std::mt19937 rng(11);
    for (int round = 0; round < 120; ++round) {
        const bool exact = round % 2 == 1;
        gfx_set_shortcuts(exact ? GFX_SHORTCUT_ALL
                                : GFX_SHORTCUT_ALL & ~GFX_SHORTCUT_EXACT_CHANGES);
        ASSERT_TRUE(gfx_canvas_init(w, h));
        auto* fg = const_cast<uint16_t*>(gfx_layer_pixels(GFX_LAYER_FOREGROUND));
        auto* bg = const_cast<uint16_t*>(gfx_layer_pixels(GFX_LAYER_BACKGROUND));
        for (int32_t i = 0; i < w * 2 * h; ++i) {
            fg[i] = rng() % 3 == 0 ? GFX_TRANSPARENT : static_cast<uint16_t>(rng() % 0xFFFF);
            bg[i] = static_cast<uint16_t>(rng());
        }
        std::vector<gfx_rect> marked;
        const int n = static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) {
            const int32_t y = static_cast<int32_t>(rng() % h);
            const int32_t y1 = std::min(h - 1, y + static_cast<int32_t>(rng() % 8));
            switch (rng() % 4) {
                case 0:  // whole rows
                    marked.push_back({0, y, w - 1, y1});
                    break;
                case 1:  // the whole screen
                    marked.push_back({0, 0, w - 1, h - 1});
                    break;
                case 2:  // every row, not every column
                    marked.push_back({0, 0, static_cast<int32_t>(rng() % (w - 2)), h - 1});
                    break;
                default: {
                    const int32_t x = static_cast<int32_t>(rng() % w);
                    marked.push_back(
                        {x, y, std::min(w - 1, x + static_cast<int32_t>(rng() % 9)), y1});
                }
            }
        }
        for (const gfx_rect& r : marked)
            gfx_mark_changed(r.x0, r.y0, r.x1, r.y1);
        const auto panel = static_cast<uint32_t>(rng() % 3 == 0 ? rng() % (h + 1) : 0);
        gfx_set_panel_height(panel);
        std::vector<uint16_t> back(static_cast<size_t>(w * h), kUntouched);
        gfx_compose(back.data());

        const auto composed = [&](int32_t x, int32_t y) {
            if (y >= h - static_cast<int32_t>(panel)) {
                const uint16_t f = fg[(y + static_cast<int32_t>(panel)) * w + x];
                return f == GFX_TRANSPARENT ? bg[y * w + x] : f;
            }
            return fg[y * w + x] == GFX_TRANSPARENT ? bg[y * w + x] : fg[y * w + x];
        };
        std::vector<gfx_rect> boxes = exact ? marked : reference_merge(marked);
        for (gfx_rect& b : boxes) {
            b.x0 &= ~1;
            b.x1 |= 1;
        }
        SCOPED_TRACE(round);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const bool in_panel = y >= h - static_cast<int32_t>(panel);
                const bool in_box = std::any_of(boxes.begin(), boxes.end(), [&](const gfx_rect& b) {
                    return b.x0 <= x && x <= b.x1 && b.y0 <= y && y <= b.y1;
                });
                const uint16_t want = in_panel || in_box ? composed(x, y) : kUntouched;
                ASSERT_EQ(back[y * w + x], want) << "pixel " << x << "," << y;
            }
        }
    }
    gfx_set_shortcuts(GFX_SHORTCUT_ALL);
}

// Layers drawn through the canvas, so that the clear-tile bits are kept as on a page: tiles
// cleared whole, tiles part opaque, widths that end part way into a tile, rectangles that start
// and end part way into one, rows past one word of bits (1100 pixels), and narrow ones, which
// the vector path composes without the bits. Each present
// composes one marked rectangle (and the panel) over a buffer that shows what was written.
TEST(ComposeClearTiles, AgreeWithAPixelByPixelComposition) {
    constexpr uint16_t kUntouched = 0x1234;
    std::mt19937 rng(5);
    for (const int32_t w : {1100, 490, 90, 64}) {
        constexpr int32_t h = 8;
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(::testing::Message() << w << " round " << round);
            ASSERT_TRUE(gfx_canvas_init(w, h));
            const auto coord = [&](int32_t limit) { return static_cast<int32_t>(rng() % limit); };
            for (int i = 0; i < 12; ++i) {
                const int32_t x = coord(w), y = coord(h);
                gfx_fill_rect(-1, x, y, x + coord(w / 2), y + coord(4),
                              static_cast<uint16_t>(rng() % 0xFFFF), 100, GFX_LAYER_BACKGROUND);
            }
            gfx_fill_layer(GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
            for (int i = 0; i < 10; ++i) {
                const int32_t x = coord(w), y = coord(2 * h);
                const uint16_t colour =
                    i % 3 == 2 ? GFX_TRANSPARENT : static_cast<uint16_t>(rng() % 0xFFFF);
                gfx_fill_rect(-1, x, y, x + coord(i % 3 == 2 ? w : 40), y + coord(3), colour, 100,
                              GFX_LAYER_FOREGROUND);
            }
            const auto panel = static_cast<uint32_t>(round % 4 == 0 ? rng() % (h + 1) : 0);
            gfx_set_panel_height(panel);
            std::vector<uint16_t> scratch(static_cast<size_t>(w * h));
            for (int i = 0; i < GFX_CHANGE_LISTS; ++i)
                gfx_compose(scratch.data());  // every list drained of the drawing

            const int32_t x0 = coord(w), y0 = coord(h);
            const gfx_rect marked{x0, y0, round % 5 == 0 ? w - 1 : std::min(w - 1, x0 + coord(w)),
                                  std::min(h - 1, y0 + coord(h))};
            const gfx_rect box = round % 5 == 0 ? gfx_rect{0, 0, w - 1, h - 1} : marked;
            gfx_mark_changed(box.x0, box.y0, box.x1, box.y1);
            std::vector<uint16_t> back(static_cast<size_t>(w * h), kUntouched);
            gfx_compose(back.data());

            const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
            const uint16_t* bg = gfx_layer_pixels(GFX_LAYER_BACKGROUND);
            const auto p = static_cast<int32_t>(panel);
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    const bool in_box =
                        (box.x0 & ~1) <= x && x <= (box.x1 | 1) && box.y0 <= y && y <= box.y1;
                    const uint16_t f = fg[(y >= h - p ? y + p : y) * w + x];
                    const uint16_t want = y >= h - p || in_box
                                              ? (f == GFX_TRANSPARENT ? bg[y * w + x] : f)
                                              : kUntouched;
                    ASSERT_EQ(back[y * w + x], want) << "pixel " << x << "," << y;
                }
            }
        }
    }
}
}  // namespace

namespace {

// Every rectangle of a random set, as the pieces of the exact union cover it: each marked pixel
// once, nothing else, and the set beyond the limit refused.
TEST(Union, CoversExactlyTheMarkedPixelsInDisjointPieces) {
    constexpr int32_t w = 96, h = 64;
    std::mt19937 rng(5);
    std::vector<gfx_rect> pieces(1024);
    for (int round = 0; round < 200; ++round) {
        const int n = round < 10 ? round : 1 + static_cast<int>(rng() % GFX_UNION_MAX_RECTS);
        std::vector<gfx_rect> in;
        for (int i = 0; i < n; ++i) {
            const int32_t x = static_cast<int32_t>(rng() % w), y = static_cast<int32_t>(rng() % h);
            const int32_t side = rng() % 4 == 0 ? 40 : 8;
            // Some empty ones, which cover nothing.
            const int32_t x1 = rng() % 10 == 0 ? x - 1 : x + static_cast<int32_t>(rng() % side);
            in.push_back({x, y, std::min(w - 1, x1),
                          std::min(h - 1, y + static_cast<int32_t>(rng() % side))});
        }
        SCOPED_TRACE(round);
        const int32_t m = gfx_union_changes(in.data(), n, pieces.data(), 1024);
        ASSERT_GE(m, 0);
        std::vector<int> want(w * h, 0), got(w * h, 0);
        for (const gfx_rect& r : in) {
            for (int32_t y = r.y0; y <= r.y1; ++y)
                for (int32_t x = r.x0; x <= r.x1; ++x)
                    want[y * w + x] = 1;
        }
        for (int32_t k = 0; k < m; ++k) {
            const gfx_rect& r = pieces[static_cast<size_t>(k)];
            ASSERT_LE(r.x0, r.x1);
            ASSERT_LE(r.y0, r.y1);
            for (int32_t y = r.y0; y <= r.y1; ++y)
                for (int32_t x = r.x0; x <= r.x1; ++x)
                    ++got[y * w + x];
        }
        ASSERT_EQ(got, want);
    }
    // Two overlapping rectangles make three pieces; a column of stacked equal rows makes one.
    const gfx_rect cross[] = {{0, 0, 9, 9}, {5, 5, 14, 14}};
    EXPECT_EQ(gfx_union_changes(cross, 2, pieces.data(), 1024), 3);
    const gfx_rect stack[] = {{2, 0, 5, 3}, {2, 4, 5, 9}, {2, 10, 5, 10}};
    ASSERT_EQ(gfx_union_changes(stack, 3, pieces.data(), 1024), 1);
    EXPECT_EQ(pieces[0], (gfx_rect{2, 0, 5, 10}));
    // Too many rectangles, or pieces beyond the room given.
    std::vector<gfx_rect> many(GFX_UNION_MAX_RECTS + 1, gfx_rect{0, 0, 1, 1});
    EXPECT_EQ(gfx_union_changes(many.data(), GFX_UNION_MAX_RECTS + 1, pieces.data(), 1024), -1);
    EXPECT_EQ(gfx_union_changes(cross, 2, pieces.data(), 2), -1);
}

// With the panel out, each of the three buffers gets the panel pass again only when what it
// shows changed since that buffer last had it: a write to the panel page or to the background
// under the panel, or another height. Changed rectangles stop above the panel.
TEST(PanelHeld, EachBufferGetsThePanelAgainOnlyWhenItChanged) {
    constexpr int32_t w = 10, h = 10;
    constexpr uint16_t kMark = 0x1234;
    const struct {
        const char* name;
        void (*change)();
        bool recomposed;
    } cases[] = {
        {"nothing", [] {}, false},
        {"a change above the panel", [] { gfx_fill_rect(-1, 0, 0, 3, 3, 0x0700, 100, 2); }, false},
        {"the panel page",
         [] { gfx_fill_rect(-1, 0, h + 1, 3, h + 1, 0x0F0F, 100, GFX_LAYER_FOREGROUND); }, true},
        {"the panel page below the panel",
         [] { gfx_fill_rect(-1, 0, h + 5, 3, h + 5, 0x0F0F, 100, GFX_LAYER_FOREGROUND); }, false},
        {"the background under the panel",
         [] { gfx_fill_rect(-1, 0, h - 1, 3, h - 1, 0x00F0, 100, GFX_LAYER_BACKGROUND); }, true},
        {"another height", [] { gfx_set_panel_height(3); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(gfx_canvas_init(w, h));
        std::vector<uint16_t> buffers[3];
        for (auto& b : buffers)
            b.assign(w * h, 0);
        gfx_fill_layer(0x0011, GFX_LAYER_BACKGROUND);
        gfx_fill_layer(GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
        gfx_fill_rect(-1, 0, h, w - 1, 2 * h - 1, 0x0F00, 100, GFX_LAYER_FOREGROUND);
        gfx_set_panel_height(4);
        for (int k = 0; k < 3; ++k)
            gfx_compose(buffers[gfx_change_list_index()].data());
        for (auto& b : buffers)
            std::fill(b.begin() + (h - 4) * w, b.end(), kMark);
        c.change();
        for (int k = 0; k < 3; ++k) {
            const int32_t list = gfx_change_list_index();
            std::vector<uint16_t>& b = buffers[list];
            gfx_compose(b.data());
            const auto p = static_cast<int32_t>(gfx_panel_height());
            // The panel's top row and the last row.
            for (const int32_t y : {h - p, h - 1}) {
                EXPECT_EQ(b[y * w + 5], c.recomposed ? 0x0F00 : kMark)
                    << "buffer " << list << ", row " << y;
            }
        }
        // A buffer not composed into before gets the panel whatever the others hold.
        std::vector<uint16_t> fresh(w * h, kMark);
        gfx_compose(fresh.data());
        EXPECT_EQ(fresh[(h - 1) * w + 5], 0x0F00);
    }
}

}  // namespace
