// The exact union of a present's changed rectangles (GFX_SHORTCUT_EXACT_CHANGES).
//
// The merge joins overlapping rectangles into their bounding box, which takes in pixels none of
// them covers: a value drawn beside the pop-up box makes one box of both, and the corners
// between them are composed for nothing. A buffer's pixels outside its change list's union are
// already those of the layers, so composing the union alone gives the same buffer. The union is
// cut into horizontal bands at every rectangle's top and bottom; in each band the rectangles
// that cross it give runs of columns, joined where they overlap or touch, and a run that
// continues the same run of the band above extends it downward.
#include <algorithm>
#include <array>

#include "gfx/changes.h"

namespace {

struct Band {
    std::array<int32_t, 2 * GFX_UNION_MAX_RECTS> edges;
    std::array<gfx_rect, GFX_UNION_MAX_RECTS> runs;  // x0, x1 of one band, sorted
    std::array<int32_t, GFX_UNION_MAX_RECTS> above;  // out index of each run of the band above
    std::array<int32_t, GFX_UNION_MAX_RECTS> here;
};

Band g_band;

}  // namespace

int32_t gfx_union_changes(const gfx_rect* rects, int32_t n, gfx_rect* out, int32_t room) {
    if (n > GFX_UNION_MAX_RECTS) return -1;
    Band& b = g_band;
    int32_t edges = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (rects[i].x0 > rects[i].x1 || rects[i].y0 > rects[i].y1) continue;
        b.edges[static_cast<size_t>(edges++)] = rects[i].y0;
        b.edges[static_cast<size_t>(edges++)] = rects[i].y1 + 1;
    }
    std::sort(b.edges.begin(), b.edges.begin() + edges);
    edges = static_cast<int32_t>(std::unique(b.edges.begin(), b.edges.begin() + edges) -
                                 b.edges.begin());
    int32_t count = 0;
    int32_t above = 0;
    for (int32_t e = 0; e + 1 < edges; ++e) {
        const int32_t y0 = b.edges[static_cast<size_t>(e)];
        const int32_t y1 = b.edges[static_cast<size_t>(e) + 1] - 1;
        // A rectangle either crosses the whole band or misses it: its edges are band edges.
        int32_t runs = 0;
        for (int32_t i = 0; i < n; ++i) {
            const gfx_rect& r = rects[i];
            if (r.x0 > r.x1 || r.y0 > y0 || r.y1 < y1) continue;
            b.runs[static_cast<size_t>(runs++)] = gfx_rect{r.x0, 0, r.x1, 0};
        }
        std::sort(b.runs.begin(), b.runs.begin() + runs,
                  [](const gfx_rect& p, const gfx_rect& q) { return p.x0 < q.x0; });
        int32_t joined = 0;
        for (int32_t k = 0; k < runs; ++k) {
            const gfx_rect& r = b.runs[static_cast<size_t>(k)];
            if (joined > 0 && r.x0 <= b.runs[static_cast<size_t>(joined) - 1].x1 + 1) {
                gfx_rect& last = b.runs[static_cast<size_t>(joined) - 1];
                last.x1 = std::max(last.x1, r.x1);
            } else {
                b.runs[static_cast<size_t>(joined++)] = r;
            }
        }
        // Runs of the band above that end on the row before this band and span the same
        // columns grow into it; the others start a piece.
        int32_t a = 0;
        for (int32_t k = 0; k < joined; ++k) {
            const gfx_rect& r = b.runs[static_cast<size_t>(k)];
            while (a < above && out[b.above[static_cast<size_t>(a)]].x0 < r.x0)
                ++a;
            int32_t index = -1;
            if (a < above) {
                gfx_rect& p = out[b.above[static_cast<size_t>(a)]];
                if (p.x0 == r.x0 && p.x1 == r.x1 && p.y1 == y0 - 1) {
                    p.y1 = y1;
                    index = b.above[static_cast<size_t>(a)];
                }
            }
            if (index < 0) {
                if (count == room) return -1;
                out[count] = gfx_rect{r.x0, y0, r.x1, y1};
                index = count++;
            }
            b.here[static_cast<size_t>(k)] = index;
        }
        std::copy(b.here.begin(), b.here.begin() + joined, b.above.begin());
        above = joined;
    }
    return count;
}
