// Repeated regions: the record of what was drawn into a filled area, and its replay.
#include "gfx/region.h"

#include <algorithm>
#include <cstring>

#include "gfx/draw_compare.h"
#include "gfx/shortcuts.h"

namespace {

constexpr int32_t kMaxOps = 12;

enum class Mode : uint8_t { idle, recording, replaying };

struct Record {
    bool valid = false;  // complete, and the area untouched since
    GfxOp fill;          // the fill that starts it; its rect is the area
    GfxOp ops[kMaxOps];
    int32_t count = 0;
    gfx_rect reach{};  // the area and all the operations painted
};

struct Regions {
    Mode mode = Mode::idle;
    Record record;          // the last complete record
    Record recording;       // while recording
    int32_t matched = 0;    // while replaying: operations of the record put off so far
    bool painting = false;  // running what was put off: the hooks stay out of the way
};

Regions g_regions;

bool same_op(const GfxOp& a, const GfxOp& b) {
    if (a.kind != b.kind || a.object_id != b.object_id) return false;
    switch (a.kind) {
        case GfxOpKind::fill:
            return gfx_rects_same(a.rect, b.rect) && a.colour == b.colour &&
                   a.opacity == b.opacity && a.layer == b.layer;
        case GfxOpKind::image:
            return gfx_images_same(a.image, b.image);
        case GfxOpKind::text:
            return gfx_boxes_same(a.box, b.box) && a.opacity == b.opacity &&
                   std::strncmp(a.text, b.text, GFX_REGION_TEXT_BYTES) == 0;
        case GfxOpKind::other:
            break;
    }
    return false;
}

// A fill that can start a record: opaque, of no object, on a non-empty area.
bool starts_region(const GfxOp& op) {
    return op.kind == GfxOpKind::fill && op.object_id == -1 && op.opacity >= 100 &&
           op.rect.x0 <= op.rect.x1;
}

void run(const GfxOp& op) {
    switch (op.kind) {
        case GfxOpKind::fill:
            gfx_fill_rect_now(op.object_id, op.rect, op.colour, op.opacity, op.layer);
            break;
        case GfxOpKind::image:
            gfx_draw_image_now(op.object_id, op.image);
            break;
        case GfxOpKind::text:
            gfx_draw_text_now(op.object_id, op.box, op.text, op.opacity);
            break;
        case GfxOpKind::other:
            break;
    }
}

// Paints the fill and the operations put off, in their order; the record no longer holds.
void paint_put_off() {
    Regions& g = g_regions;
    g.mode = Mode::idle;
    g.record.valid = false;
    g.painting = true;
    run(g.record.fill);
    for (int32_t i = 0; i < g.matched; ++i)
        run(g.record.ops[i]);
    g.painting = false;
    g.matched = 0;
}

void finish_recording() {
    Regions& g = g_regions;
    g.record = g.recording;
    g.record.valid = true;
    g.mode = Mode::idle;
}

}  // namespace

bool gfx_region_before(const GfxOp& op, const gfx_rect& bound) {
    Regions& g = g_regions;
    // An operation put off here is painted later, if at all: an erase put off before it that it
    // may paint over goes first.
    const auto put_off = [&bound] {
        gfx_repeat_flush_overlapping(bound);
        return true;
    };
    if (g.painting) return false;
    if (!gfx_shortcut(GFX_SHORTCUT_SAME_DRAW)) {
        if (g.mode != Mode::idle) {
            gfx_region_flush();
            gfx_region_reset();
        }
        return false;
    }
    const gfx_rect& area = g.record.reach;
    if (g.mode == Mode::replaying) {
        if (g.matched < g.record.count && same_op(op, g.record.ops[g.matched])) {
            ++g.matched;
            return put_off();
        }
        // The record's fill again: the record came whole, and this starts it once more.
        if (g.matched == g.record.count && same_op(op, g.record.fill)) {
            g.matched = 0;
            return put_off();
        }
        if (!gfx_rects_overlap(bound, area)) return false;
        paint_put_off();
    }
    if (g.mode == Mode::recording) {
        if (same_op(op, g.recording.fill)) finish_recording();
    }
    if (g.mode == Mode::idle && g.record.valid) {
        if (same_op(op, g.record.fill)) {
            g.mode = Mode::replaying;
            g.matched = 0;
            return put_off();
        }
        if (gfx_rects_overlap(bound, area)) g.record.valid = false;
    }
    return false;
}

void gfx_region_after(const GfxOp& op, const gfx_rect& drawn) {
    Regions& g = g_regions;
    if (g.painting || !gfx_shortcut(GFX_SHORTCUT_SAME_DRAW)) return;
    const bool painted = drawn.x0 <= drawn.x1;
    if (g.mode == Mode::recording) {
        Record& r = g.recording;
        const bool recordable =
            op.kind != GfxOpKind::other && op.object_id == -1 && r.count < kMaxOps &&
            (op.kind != GfxOpKind::text || std::strlen(op.text) < GFX_REGION_TEXT_BYTES - 1);
        // What lands inside the fill depends only on the fill and what came before it there; a
        // bitmap that paints every pixel it covers may also reach past the fill (the key
        // images stand a row below the bar).
        const bool self_made = op.kind == GfxOpKind::image && gfx_image_paints_all(op.image);
        if (painted && recordable && (gfx_rect_inside(r.fill.rect, drawn) || self_made)) {
            r.ops[r.count++] = op;
            r.reach = gfx_rect{std::min(r.reach.x0, drawn.x0), std::min(r.reach.y0, drawn.y0),
                               std::max(r.reach.x1, drawn.x1), std::max(r.reach.y1, drawn.y1)};
        } else if (painted && gfx_rects_overlap(drawn, r.reach)) {
            g.mode = Mode::idle;  // something else wrote into the area: no record
        }
        return;
    }
    if (g.mode == Mode::idle && starts_region(op) && gfx_rects_same(drawn, op.rect)) {
        g.recording = Record{};
        g.recording.fill = op;
        g.recording.reach = op.rect;
        g.mode = Mode::recording;
    }
}

void gfx_region_flush() {
    Regions& g = g_regions;
    if (g.mode == Mode::replaying) {
        if (g.matched == g.record.count) {
            g.mode = Mode::idle;
            g.matched = 0;
        } else {
            paint_put_off();
        }
    } else if (g.mode == Mode::recording) {
        finish_recording();
    }
}

void gfx_region_reset() {
    g_regions = Regions{};
}
