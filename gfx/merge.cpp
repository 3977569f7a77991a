// Merging the changed rectangles of one present.
//
// Joining every pair of rectangles that share a pixel into their bounding box, until no two do,
// has one result whatever the order of the joins: two rectangles that overlap keep overlapping
// as their boxes grow, so they end up in the same box in any order. That lets each rectangle be
// inserted into a set of pairwise disjoint boxes, found through a coarse grid, instead of
// rescanning the whole list after every join, which grows faster than n squared.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/changes.h"

namespace {

constexpr int32_t kMaxCellsPerSide = 64;

struct Grid {
    int32_t ox = 0, oy = 0;  // origin of cell (0, 0)
    int32_t shift = 4;
    int32_t cols = 0, rows = 0;
    std::vector<std::vector<uint16_t>> cells;  // ids of boxes touching each cell
    std::vector<gfx_rect> boxes;
    std::vector<uint8_t> alive;
};

// Kept between presents so that a steady stream of frames allocates nothing.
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

void size_grid(const gfx_rect& all) {
    Grid& g = g_grid;
    g.ox = all.x0;
    g.oy = all.y0;
    const int64_t span = std::max<int64_t>(int64_t{all.x1} - all.x0, int64_t{all.y1} - all.y0) + 1;
    g.shift = 4;
    while ((span >> g.shift) >= kMaxCellsPerSide)
        ++g.shift;
    g.cols = static_cast<int32_t>(((int64_t{all.x1} - all.x0) >> g.shift) + 1);
    g.rows = static_cast<int32_t>(((int64_t{all.y1} - all.y0) >> g.shift) + 1);
    const size_t cells = static_cast<size_t>(g.cols) * static_cast<size_t>(g.rows);
    if (g.cells.size() < cells) g.cells.resize(cells);
    for (size_t i = 0; i < cells; ++i)
        g.cells[i].clear();
    g.boxes.clear();
    g.alive.clear();
}

// Cell range of r, inclusive.
void cell_range(const gfx_rect& r, int32_t* cx0, int32_t* cy0, int32_t* cx1, int32_t* cy1) {
    const Grid& g = g_grid;
    *cx0 = static_cast<int32_t>((int64_t{r.x0} - g.ox) >> g.shift);
    *cy0 = static_cast<int32_t>((int64_t{r.y0} - g.oy) >> g.shift);
    *cx1 = static_cast<int32_t>((int64_t{r.x1} - g.ox) >> g.shift);
    *cy1 = static_cast<int32_t>((int64_t{r.y1} - g.oy) >> g.shift);
}

void insert(gfx_rect r) {
    Grid& g = g_grid;
    for (bool grew = true; grew;) {
        grew = false;
        int32_t cx0, cy0, cx1, cy1;
        cell_range(r, &cx0, &cy0, &cx1, &cy1);
        for (int32_t cy = cy0; cy <= cy1; ++cy) {
            for (int32_t cx = cx0; cx <= cx1; ++cx) {
                std::vector<uint16_t>& ids = g.cells[static_cast<size_t>(cy) * g.cols + cx];
                size_t keep = 0;
                for (size_t i = 0; i < ids.size(); ++i) {
                    const uint16_t id = ids[i];
                    if (!g.alive[id]) continue;  // absorbed earlier: drop the stale entry
                    if (overlap(g.boxes[id], r)) {
                        // The boxes are disjoint, so a box holding r already is the result.
                        if (contains(g.boxes[id], r)) {
                            ids.erase(ids.begin() + static_cast<ptrdiff_t>(keep),
                                      ids.begin() + static_cast<ptrdiff_t>(i));
                            return;
                        }
                        g.alive[id] = 0;
                        r = bound(r, g.boxes[id]);
                        grew = true;
                        continue;
                    }
                    ids[keep++] = id;
                }
                ids.resize(keep);
            }
        }
    }
    const auto id = static_cast<uint16_t>(g.boxes.size());
    g.boxes.push_back(r);
    g.alive.push_back(1);
    int32_t cx0, cy0, cx1, cy1;
    cell_range(r, &cx0, &cy0, &cx1, &cy1);
    for (int32_t cy = cy0; cy <= cy1; ++cy) {
        for (int32_t cx = cx0; cx <= cx1; ++cx)
            g.cells[static_cast<size_t>(cy) * g.cols + cx].push_back(id);
    }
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
    size_grid(all);
    for (int32_t i = 0; i < m; ++i)
        insert(rects[i]);
    int32_t out = 0;
    for (size_t id = 0; id < g_grid.boxes.size(); ++id) {
        if (g_grid.alive[id]) rects[out++] = g_grid.boxes[id];
    }
    return out;
}
