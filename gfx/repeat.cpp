// The same-draw shortcut: candidates (objects whose pixels are known to be the result of one
// erase and one draw), the erase put off, and what forgets them.
#include "gfx/repeat.h"

#include <array>
#include <cstring>

#include "gfx/changes.h"
#include "gfx/draw_compare.h"
#include "gfx/shortcuts.h"

namespace {

// Gauge pages redraw a dozen values per frame; lines longer than this are not values.
constexpr size_t kTextBytes = 48;
constexpr size_t kCandidates = 32;

enum class Kind : uint8_t { none, text, image };

struct Candidate {
    Kind kind = Kind::none;
    int32_t id = -1;
    uint16_t erase_colour = 0;
    int32_t erase_layer = 0;
    gfx_rect drawn{};
    // A text draw
    gfx_text_box box{};
    int32_t opacity = 0;
    char text[kTextBytes] = {};
    // An image draw
    GfxImageDraw image{};
};

struct Erase {
    bool valid = false;
    int32_t id = -1;
    uint16_t colour = 0;
    int32_t layer = 0;
    gfx_rect painted{};
    bool same_draw = false;  // put off for the same draw, which may leave it out
};

struct Repeat {
    std::array<Candidate, kCandidates> candidates;
    size_t next_slot = 0;
    Erase deferred;  // put off, not yet painted
    Erase last;      // the last operation was this erase
};

Repeat g_repeat;

Candidate* find(int32_t id) {
    for (Candidate& c : g_repeat.candidates) {
        if (c.kind != Kind::none && c.id == id) return &c;
    }
    return nullptr;
}

// The object still shows exactly what the candidate drew, committed, with nothing drawn for it
// since the last present.
bool object_as_drawn(const Candidate& c) {
    gfx_rect shown{}, pending{};
    return gfx_object_rects(c.id, &shown, &pending) && gfx_rects_same(shown, c.drawn) &&
           pending.x0 >= gfx_width();
}

Candidate* slot_for(int32_t id) {
    if (Candidate* c = find(id)) return c;
    for (Candidate& c : g_repeat.candidates) {
        if (c.kind == Kind::none) return &c;
    }
    Candidate* c = &g_repeat.candidates[g_repeat.next_slot];
    g_repeat.next_slot = (g_repeat.next_slot + 1) % kCandidates;
    return c;
}

// The erase just before this draw, if it was of the same object and covered all it drew.
bool follows_erase(int32_t id, int32_t layer, const gfx_rect& drawn, Erase* erase) {
    *erase = g_repeat.last;
    return erase->valid && erase->id == id && id != -1 && erase->layer == layer &&
           drawn.x0 <= drawn.x1 && gfx_rect_inside(erase->painted, drawn);
}

// The deferred erase is of this object and matches its candidate; the skip then leaves both
// out. Anything else runs the erase.
Candidate* matching_deferred(int32_t id, Kind kind) {
    if (!g_repeat.deferred.valid) return nullptr;
    if (!g_repeat.deferred.same_draw) {
        gfx_repeat_flush();
        return nullptr;
    }
    Candidate* c = g_repeat.deferred.id == id ? find(id) : nullptr;
    if (c != nullptr && c->kind == kind) return c;
    gfx_repeat_flush();
    return nullptr;
}

void skip(const Candidate& c) {
    g_repeat.deferred.valid = false;
    g_repeat.last.valid = false;
    gfx_object_extend(c.id, c.drawn.x0, c.drawn.y0, c.drawn.x1, c.drawn.y1);
}

}  // namespace

void gfx_repeat_flush() {
    if (!g_repeat.deferred.valid) return;
    const Erase e = g_repeat.deferred;
    g_repeat.deferred.valid = false;
    gfx_erase_now(e.id, e.colour, e.layer);
}

void gfx_repeat_flush_overlapping(const gfx_rect& r) {
    if (g_repeat.deferred.valid && gfx_rects_overlap(g_repeat.deferred.painted, r))
        gfx_repeat_flush();
}

void gfx_repeat_reset() {
    gfx_repeat_flush();
    g_repeat = Repeat{};
}

bool gfx_repeat_defer_erase(int32_t object_id, uint16_t colour, int32_t layer) {
    gfx_repeat_flush();
    const Candidate* c = gfx_shortcut(GFX_SHORTCUT_SAME_DRAW) ? find(object_id) : nullptr;
    const bool same_draw =
        c != nullptr && c->erase_colour == colour && c->erase_layer == layer && object_as_drawn(*c);
    gfx_rect painted{};
    const bool covered = gfx_shortcut(GFX_SHORTCUT_COVERED_ERASE) &&
                         gfx_object_rects(object_id, &painted, nullptr) &&
                         gfx_canvas_clip(&painted);
    if (!same_draw && !covered) return false;
    g_repeat.deferred = Erase{true, object_id, colour, layer, painted, same_draw};
    return true;
}

namespace {

// The erase put off, when an opaque paint of r on the layer that leaves no pixel of r as it was
// covers it: dropped, as if it had painted (the paint does all the erase would have done, over a
// larger area). True when it was.
bool drop_covered_erase(const gfx_rect& r, int32_t layer) {
    const Erase& e = g_repeat.deferred;
    if (!e.valid || !gfx_shortcut(GFX_SHORTCUT_COVERED_ERASE) ||
        (e.layer == GFX_LAYER_BACKGROUND) != (layer == GFX_LAYER_BACKGROUND) ||
        e.painted.x0 > e.painted.x1 || !gfx_rect_inside(r, e.painted))
        return false;
    g_repeat.deferred.valid = false;
    g_repeat.last = Erase{true, e.id, e.colour, e.layer, e.painted, false};
    return true;
}

}  // namespace

void gfx_repeat_before_fill(const gfx_rect& r, int32_t opacity, int32_t layer) {
    if (opacity >= 100 && drop_covered_erase(r, layer)) return;
    gfx_repeat_flush();
}

void gfx_repeat_erased(int32_t object_id, uint16_t colour, int32_t layer, const gfx_rect& painted) {
    g_repeat.last = Erase{true, object_id, colour, layer, painted};
}

void gfx_repeat_wrote(const gfx_rect& r) {
    g_repeat.last.valid = false;
    for (Candidate& c : g_repeat.candidates) {
        if (c.kind != Kind::none && gfx_rects_overlap(c.drawn, r)) c.kind = Kind::none;
    }
}

void gfx_repeat_wrote_all() {
    g_repeat.last.valid = false;
    for (Candidate& c : g_repeat.candidates)
        c.kind = Kind::none;
}

bool gfx_repeat_skip_text(int32_t object_id, const gfx_text_box& box, const char* text,
                          int32_t opacity) {
    const Candidate* c = matching_deferred(object_id, Kind::text);
    if (c == nullptr || c->opacity != opacity || !gfx_boxes_same(c->box, box) ||
        std::strncmp(c->text, text, kTextBytes) != 0) {
        gfx_repeat_flush();
        return false;
    }
    skip(*c);
    return true;
}

void gfx_repeat_drew_text(int32_t object_id, const gfx_text_box& box, const char* text,
                          int32_t opacity, const gfx_rect& drawn) {
    Erase erase;
    const bool after_erase = follows_erase(object_id, box.layer, drawn, &erase);
    if (drawn.x0 <= drawn.x1) gfx_repeat_wrote(drawn);
    g_repeat.last.valid = false;
    if (!after_erase || !gfx_shortcut(GFX_SHORTCUT_SAME_DRAW) || std::strlen(text) >= kTextBytes)
        return;
    Candidate* c = slot_for(object_id);
    *c = Candidate{};
    c->kind = Kind::text;
    c->id = object_id;
    c->erase_colour = erase.colour;
    c->erase_layer = erase.layer;
    c->drawn = drawn;
    c->box = box;
    c->opacity = opacity;
    std::strncpy(c->text, text, kTextBytes - 1);
}

bool gfx_repeat_skip_image(int32_t object_id, const GfxImageDraw& draw, const gfx_rect& paints) {
    const Erase& e = g_repeat.deferred;
    const Candidate* c = e.valid && e.same_draw && e.id == object_id ? find(object_id) : nullptr;
    if (c != nullptr && c->kind == Kind::image && gfx_images_same(c->image, draw)) {
        skip(*c);
        return true;
    }
    if (paints.x0 > paints.x1 || !drop_covered_erase(paints, draw.layer)) gfx_repeat_flush();
    return false;
}

void gfx_repeat_drew_image(int32_t object_id, const GfxImageDraw& draw, const gfx_rect& drawn) {
    Erase erase;
    const bool after_erase = follows_erase(object_id, draw.layer, drawn, &erase);
    if (drawn.x0 <= drawn.x1) gfx_repeat_wrote(drawn);
    g_repeat.last.valid = false;
    if (!after_erase || !gfx_shortcut(GFX_SHORTCUT_SAME_DRAW)) return;
    Candidate* c = slot_for(object_id);
    *c = Candidate{};
    c->kind = Kind::image;
    c->id = object_id;
    c->erase_colour = erase.colour;
    c->erase_layer = erase.layer;
    c->drawn = drawn;
    c->image = draw;
}
