// The drawn-object table: what each object id drew, so that a page can erase exactly that.
#include <algorithm>
#include <array>
#include <climits>

#include "gfx/canvas.h"
#include "gfx/objects.h"
#include "gfx/region.h"
#include "gfx/repeat.h"

namespace {

constexpr int16_t kNil = -1;
constexpr gfx_rect kNone{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

struct Record {
    int32_t id;
    gfx_rect shown;
    gfx_rect pending;
    int16_t next;  // bucket chain while in use, free list otherwise
};

struct Objects {
    bool ready = false;
    std::array<Record, GFX_MAX_OBJECTS> records;
    std::array<int16_t, GFX_OBJECT_BUCKETS> buckets;
    int16_t free_head;
    int32_t next_id = GFX_FIRST_NEW_OBJECT_ID;
    // The records with a pending rectangle, so that a present commits them without walking
    // every bucket.
    std::array<int16_t, GFX_MAX_OBJECTS> pending_records;
    int32_t pending = 0;
};

Objects g_objects;

void reset() {
    g_objects.buckets.fill(kNil);
    for (int16_t i = 0; i < GFX_MAX_OBJECTS; ++i) {
        g_objects.records[i] = Record{-1, kNone, kNone, static_cast<int16_t>(i + 1)};
    }
    g_objects.records[GFX_MAX_OBJECTS - 1].next = kNil;
    g_objects.free_head = 0;
    g_objects.pending = 0;
    g_objects.ready = true;
}

int32_t bucket_of(int32_t id) {
    const int32_t b = id % GFX_OBJECT_BUCKETS;
    return b < 0 ? b + GFX_OBJECT_BUCKETS : b;
}

Record* find(int32_t id) {
    if (!g_objects.ready) reset();
    for (int16_t i = g_objects.buckets[bucket_of(id)]; i != kNil; i = g_objects.records[i].next) {
        if (g_objects.records[i].id == id) return &g_objects.records[i];
    }
    return nullptr;
}

bool empty(const gfx_rect& r) {
    return r.x0 > r.x1;
}

}  // namespace

void gfx_objects_reset() {
    // An erase put off needs the record it erases; what was known of the objects goes with them.
    gfx_region_flush();
    gfx_repeat_reset();
    reset();
}

void gfx_object_extend(int32_t object_id, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (object_id == -1) return;
    Record* r = find(object_id);
    if (r == nullptr) {
        const int16_t slot = g_objects.free_head;
        if (slot == kNil) return;
        r = &g_objects.records[slot];
        g_objects.free_head = r->next;
        const int32_t b = bucket_of(object_id);
        *r = Record{object_id, kNone, kNone, g_objects.buckets[b]};
        g_objects.buckets[b] = slot;
    }
    gfx_rect& p = r->pending;
    if (empty(p)) {
        p = gfx_rect{x0, y0, x1, y1};
        g_objects.pending_records[g_objects.pending++] =
            static_cast<int16_t>(r - g_objects.records.data());
    } else {
        p = gfx_rect{std::min(p.x0, x0), std::min(p.y0, y0), std::max(p.x1, x1),
                     std::max(p.y1, y1)};
    }
}

bool gfx_object_rects(int32_t object_id, gfx_rect* shown, gfx_rect* pending) {
    const Record* r = object_id == -1 ? nullptr : find(object_id);
    if (r == nullptr) return false;
    if (shown != nullptr) *shown = r->shown;
    if (pending != nullptr) *pending = r->pending;
    return true;
}

int32_t gfx_new_object_id() {
    // After the counter has run through every positive id it starts again; fixed ids of the
    // pages stay below the first handed-out id, and -1 can never come out.
    const int32_t id = g_objects.next_id;
    g_objects.next_id = id == INT32_MAX ? GFX_FIRST_NEW_OBJECT_ID : id + 1;
    return id;
}

void gfx_objects_commit() {
    if (!g_objects.ready) return;
    for (int32_t k = 0; k < g_objects.pending; ++k) {
        Record& r = g_objects.records[g_objects.pending_records[k]];
        r.shown = r.pending;
        r.pending = kNone;
    }
    g_objects.pending = 0;
}
