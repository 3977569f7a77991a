// Merging the changed rectangles of one present.
//
// Joining every pair of rectangles that share a pixel into their bounding box, until no two do,
// has one result whatever the order of the joins: two rectangles that overlap keep overlapping
// as their boxes grow, so they end up in the same box in any order. That lets each rectangle be
// inserted into a set of pairwise disjoint boxes, found through a coarse grid, instead of
// rescanning the whole list after every join, which grows faster than n squared.
//
// Everything lives in fixed storage (the boxes in the caller's array itself), so that a present
// allocates nothing. Should the grid's entries run out, the merge finishes by rescanning.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "gfx/changes.h"

namespace {

constexpr int32_t kMaxCellsPerSide = 64;
constexpr size_t kCells = static_cast<size_t>(kMaxCellsPerSide) * kMaxCellsPerSide;
// About four cells per rectangle at the largest count; small rectangles touch one to four.
constexpr uint32_t kEntries = 65535;
constexpr uint16_t kNone = 0xFFFF;
static_assert(GFX_MAX_CHANGES < kNone, "box ids are 16 bits");

// Each cell holds a list of the boxes touching it, linked through a pool of entries.
struct Grid {
    int32_t ox = 0, oy = 0;  // origin of cell (0, 0)
    int32_t shift = 4;
    int32_t cols = 0, rows = 0;
    uint16_t head[kCells];
    uint16_t entry_box[kEntries];
    uint16_t entry_next[kEntries];
    uint16_t free_entry = kNone;  // entries given back during this merge
    uint32_t fresh = 0;           // entries not yet used in this merge
    uint8_t alive[GFX_MAX_CHANGES];
    // Boxes are kept in the rectangle array being merged: rectangle i is read before box i can
    // be made, as every insertion makes at most one box.
    gfx_rect* boxes = nullptr;
    int32_t count = 0;
};

Grid g_grid;

bool overlap(const gfx_rect& a, const gfx_rect& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

bool contains(const gfx_rect& outer, const gfx_rect& r) {
    return outer.x0 <= r.x0 && outer.y0 <= r.y0 && r.x1 <= outer.x1 && r.y1 <= outer.y1;
}

gfx_rect bound(const gfx_rect& a, const gfx_rect& b) {
    return gfx_rect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                    std::max(a.y1, b.y1)};
}

void size_grid(const gfx_rect& all, gfx_rect* boxes) {
    Grid& g = g_grid;
    g.ox = all.x0;
    g.oy = all.y0;
    const int64_t span = std::max<int64_t>(int64_t{all.x1} - all.x0, int64_t{all.y1} - all.y0) + 1;
    g.shift = 4;
    while ((span >> g.shift) >= kMaxCellsPerSide)
        ++g.shift;
    g.cols = static_cast<int32_t>(((int64_t{all.x1} - all.x0) >> g.shift) + 1);
    g.rows = static_cast<int32_t>(((int64_t{all.y1} - all.y0) >> g.shift) + 1);
    std::fill_n(g.head, static_cast<size_t>(g.cols) * static_cast<size_t>(g.rows), kNone);
    g.free_entry = kNone;
    g.fresh = 0;
    g.boxes = boxes;
    g.count = 0;
}

// Cell range of r, inclusive.
void cell_range(const gfx_rect& r, int32_t* cx0, int32_t* cy0, int32_t* cx1, int32_t* cy1) {
    const Grid& g = g_grid;
    *cx0 = static_cast<int32_t>((int64_t{r.x0} - g.ox) >> g.shift);
    *cy0 = static_cast<int32_t>((int64_t{r.y0} - g.oy) >> g.shift);
    *cx1 = static_cast<int32_t>((int64_t{r.x1} - g.ox) >> g.shift);
    *cy1 = static_cast<int32_t>((int64_t{r.y1} - g.oy) >> g.shift);
}

uint16_t& cell_head(int32_t cx, int32_t cy) {
    return g_grid
        .head[static_cast<size_t>(cy) * static_cast<size_t>(g_grid.cols) + static_cast<size_t>(cx)];
}

uint16_t take_entry() {
    Grid& g = g_grid;
    if (g.free_entry != kNone) {
        const uint16_t e = g.free_entry;
        g.free_entry = g.entry_next[e];
        return e;
    }
    return g.fresh < kEntries ? static_cast<uint16_t>(g.fresh++) : kNone;
}

void give_entry(uint16_t e) {
    g_grid.entry_next[e] = g_grid.free_entry;
    g_grid.free_entry = e;
}

// Adds r to the disjoint boxes, absorbing every box it reaches. False when the entries ran out
// while the new box was being entered in its cells: the boxes are then still disjoint and hold
// r, but the grid no longer finds all of them.
bool insert(gfx_rect r) {
    Grid& g = g_grid;
    for (bool grew = true; grew;) {
        grew = false;
        int32_t cx0, cy0, cx1, cy1;
        cell_range(r, &cx0, &cy0, &cx1, &cy1);
        for (int32_t cy = cy0; cy <= cy1; ++cy) {
            for (int32_t cx = cx0; cx <= cx1; ++cx) {
                uint16_t* link = &cell_head(cx, cy);
                while (*link != kNone) {
                    const uint16_t e = *link;
                    const uint16_t id = g.entry_box[e];
                    if (g.alive[id] && overlap(g.boxes[id], r)) {
                        // The boxes are disjoint, so a box holding r already is the result.
                        if (contains(g.boxes[id], r)) return true;
                        g.alive[id] = 0;
                        r = bound(r, g.boxes[id]);
                        grew = true;
                    } else if (g.alive[id]) {
                        link = &g.entry_next[e];
                        continue;
                    }
                    // Absorbed, now or earlier: the entry goes.
                    *link = g.entry_next[e];
                    give_entry(e);
                }
            }
        }
    }
    const auto id = static_cast<uint16_t>(g.count++);
    g.boxes[id] = r;
    g.alive[id] = 1;
    int32_t cx0, cy0, cx1, cy1;
    cell_range(r, &cx0, &cy0, &cx1, &cy1);
    for (int32_t cy = cy0; cy <= cy1; ++cy) {
        for (int32_t cx = cx0; cx <= cx1; ++cx) {
            const uint16_t e = take_entry();
            if (e == kNone) return false;
            g.entry_box[e] = id;
            g.entry_next[e] = cell_head(cx, cy);
            cell_head(cx, cy) = e;
        }
    }
    return true;
}

// The plain closure: join any overlapping pair, until a whole pass joins nothing.
int32_t merge_by_rescan(gfx_rect* rects, int32_t n) {
    for (bool joined = true; joined;) {
        joined = false;
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = i + 1; j < n;) {
                if (overlap(rects[i], rects[j])) {
                    rects[i] = bound(rects[i], rects[j]);
                    rects[j] = rects[--n];
                    joined = true;
                } else {
                    ++j;
                }
            }
        }
    }
    return n;
}

}  // namespace

int32_t gfx_merge_changes(gfx_rect* rects, int32_t n) {
    // Empty rectangles take no part in a join (they cannot share a pixel).
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (rects[i].x0 <= rects[i].x1 && rects[i].y0 <= rects[i].y1) rects[m++] = rects[i];
    }
    if (m < 2) return m;
    gfx_rect all = rects[0];
    for (int32_t i = 1; i < m; ++i)
        all = bound(all, rects[i]);
    size_grid(all, rects);
    Grid& g = g_grid;
    int32_t next = 0;
    bool whole = true;
    while (whole && next < m) {
        whole = insert(rects[next]);
        ++next;
    }
    int32_t out = 0;
    for (int32_t id = 0; id < g.count; ++id) {
        if (g.alive[id]) rects[out++] = rects[id];
    }
    if (whole) return out;
    // The disjoint boxes so far, then what was not inserted yet.
    for (int32_t i = next; i < m; ++i)
        rects[out++] = rects[i];
    return merge_by_rescan(rects, out);
}
