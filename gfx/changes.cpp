// Change tracking: every changed rectangle goes into three lists, one per framebuffer buffer,
// and each list is emptied only when its own buffer has been recomposed, so every buffer
// receives every change.
#include <algorithm>
#include <array>

#include "gfx/canvas.h"
#include "gfx/changes.h"

namespace {

constexpr int16_t kNil = -1;

// Links are pool indices, which fit int16_t as long as GFX_MAX_CHANGES (18000) stays at or below
// 32767.
struct Node {
    gfx_rect r;
    int16_t next;
};

struct Changes {
    bool ready = false;
    int32_t width = 0;
    int32_t height = 0;
    std::array<Node, GFX_MAX_CHANGES> pool;
    int16_t free_head = kNil;
    std::array<int16_t, GFX_CHANGE_LISTS> heads;
    std::array<int32_t, GFX_CHANGE_LISTS> counts;
    int32_t index = 0;
};

Changes g_changes;

// Chains the whole pool into the free list, 0 to 1 to 2 and so on, which drops the three lists
// without walking them.
void reset(int32_t width, int32_t height) {
    for (int32_t i = 0; i < GFX_MAX_CHANGES; ++i)
        g_changes.pool[i].next = static_cast<int16_t>(i + 1);
    g_changes.pool[GFX_MAX_CHANGES - 1].next = kNil;
    g_changes.free_head = 0;
    g_changes.heads.fill(kNil);
    g_changes.counts.fill(0);
    g_changes.index = 0;
    g_changes.width = width;
    g_changes.height = height;
    g_changes.ready = true;
}

void ensure_ready() {
    if (!g_changes.ready) reset(gfx_width(), gfx_height());
}

}  // namespace

bool gfx_changes_init(int32_t width, int32_t height) {
    reset(width, height);
    return true;
}

void gfx_mark_changed(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    ensure_ready();
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, g_changes.width - 1);
    y1 = std::min(y1, g_changes.height - 1);
    // A 0 x 0 screen gives x1 = -1, so nothing is recorded before the canvas has a size.
    if (x1 < x0 || y1 < y0) return;
    // Each list gets its own node because the lists are emptied at different times. One change
    // costs three nodes, so a full pool of 18000 has room for 6000 changes.
    for (int32_t k = 0; k < GFX_CHANGE_LISTS; ++k) {
        const int16_t n = g_changes.free_head;
        if (n == kNil) return;  // pool exhausted: the later lists miss this change
        g_changes.free_head = g_changes.pool[n].next;
        g_changes.pool[n] = Node{gfx_rect{x0, y0, x1, y1}, g_changes.heads[k]};
        g_changes.heads[k] = n;
        ++g_changes.counts[k];
    }
}

int32_t gfx_changes_pending(int32_t list) {
    ensure_ready();
    return list >= 0 && list < GFX_CHANGE_LISTS ? g_changes.counts[list] : 0;
}

int32_t gfx_change_list_index() {
    ensure_ready();
    return g_changes.index;
}

// Leaves the list as it is: until gfx_changes_advance runs, a second call returns the same
// rectangles, newest first. No size is passed, so out needs room for the whole pool.
int32_t gfx_changes_take(gfx_rect* out) {
    ensure_ready();
    int32_t n = 0;
    for (int16_t i = g_changes.heads[g_changes.index]; i != kNil; i = g_changes.pool[i].next)
        out[n++] = g_changes.pool[i].r;
    return n;
}

void gfx_changes_advance() {
    ensure_ready();
    const int32_t k = g_changes.index;
    int16_t i = g_changes.heads[k];
    while (i != kNil) {
        // Saved first, because the next line relinks the node into the free list.
        const int16_t next = g_changes.pool[i].next;
        g_changes.pool[i].next = g_changes.free_head;
        g_changes.free_head = i;
        i = next;
    }
    g_changes.heads[k] = kNil;
    g_changes.counts[k] = 0;
    // Goes 0, 1, 2, 0, so a list comes round again after three advances.
    g_changes.index = (k + 1) % GFX_CHANGE_LISTS;
}
