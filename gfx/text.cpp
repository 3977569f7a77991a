// Text layout and drawing.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "gfx/canvas.h"
#include "gfx/changes.h"
#include "gfx/glyph_spans.h"
#include "gfx/glyphs.h"
#include "gfx/pixel.h"
#include "gfx/region.h"
#include "gfx/repeat.h"
#include "gfx/shortcuts.h"
#include "gfx/text.h"
#include "gfx/tiles.h"
#include "gfx/utf8.h"

namespace {

// Limits for box coordinates and spacing. 200 glyphs at the largest spacing move the pen by 819200
// pixels, far inside int32_t even when added to a coordinate of kFar.
constexpr int32_t kFar = 1 << 24;
constexpr int32_t kMaxSpacing = 1 << 12;

// pen is the glyph's distance from the start of the line; the drawing adds the aligned x later.
struct Placed {
    GfxGlyph glyph;
    int32_t pen;
};

// One line's glyphs, held in the cache until they are drawn (a later lookup could otherwise
// evict a bitmap the line still needs).
struct Run {
    // Left uninitialised: only the first count entries are valid, and only those are released.
    std::array<Placed, GFX_TEXT_MAX_GLYPHS> glyphs;
    int32_t count = 0;
    ~Run() {
        for (int32_t i = 0; i < count; ++i)
            gfx_glyph_release(&glyphs[i].glyph);
    }
};

// Places the glyphs from pen 0 and returns the final pen, so the line can be aligned once its
// width is known. At most GFX_TEXT_MAX_GLYPHS characters are decoded, dropped ones included, so
// count cannot pass the end of the array.
int32_t lay_out(GfxSizedFace& sized, const char* text, int32_t spacing, Run* run) {
    const bool kerning = FT_HAS_KERNING(sized.face);
    int32_t pen = 0;
    uint32_t previous = 0;
    uint32_t character = 0;
    for (int32_t n = 0; n < GFX_TEXT_MAX_GLYPHS && gfx_utf8_next(&text, &character); ++n) {
        const uint32_t index = gfx_glyph_index(sized, character);
        // previous is 0 at the start of the line and after a glyph of index 0; neither kerning nor
        // spacing is added then.
        if (previous != 0) {
            if (kerning && index != 0) {
                FT_Vector k{};
                // FreeType returns the kerning in 1/64 pixel, so k.x = -128 moves the pen back by
                // 2.
                if (FT_Get_Kerning(sized.face, previous, index, FT_KERNING_DEFAULT, &k) == 0) {
                    pen += static_cast<int32_t>(k.x >> 6);
                }
            }
            pen += spacing;
        }
        // The slot is filled in place, but count grows only after success. A failed glyph leaves
        // its slot to the next one and is not released.
        Placed& p = run->glyphs[run->count];
        if (!gfx_glyph_get(sized, index, &p.glyph)) continue;  // dropped: no advance
        p.pen = pen;
        ++run->count;
        pen += p.glyph.advance;
        previous = index;
    }
    return pen;
}

const uint8_t* coverage_row(const GfxGlyph& g, int32_t row) {
    return g.pitch >= 0 ? g.buffer + static_cast<ptrdiff_t>(row) * g.pitch
                        : g.buffer + static_cast<ptrdiff_t>(g.rows - 1 - row) * -g.pitch;
}

uint8_t coverage(const GfxGlyph& g, int32_t col, int32_t row) {
    const uint8_t* line = coverage_row(g, row);
    if (g.mono) return (line[col >> 3] & (0x80 >> (col & 7))) != 0 ? 255 : 0;
    return line[col];
}

// One row of an opaque anti-aliased glyph, n pixels: most of a large glyph's coverage is 0
// (outside) or 255 (inside), taken eight at a time; only the edges blend.
void blit_coverage_row(uint16_t* row, const uint16_t* under, const uint8_t* line, int32_t n,
                       uint16_t colour) {
    const auto one = [&](int32_t k) {
        const uint32_t v = line[k];
        if (v == 0) return;
        if (v == 255) {
            row[k] = colour;
        } else {
            gfx_blend_into(row + k, under != nullptr ? under + k : nullptr, colour, v);
        }
    };
    int32_t c = 0;
    for (; c + 8 <= n; c += 8) {
        uint64_t eight;
        std::memcpy(&eight, line + c, 8);
        if (eight == 0) continue;
        if (eight == ~uint64_t{0}) {
            for (int32_t k = c; k < c + 8; ++k)
                row[k] = colour;
            continue;
        }
        for (int32_t k = c; k < c + 8; ++k)
            one(k);
    }
    for (; c < n; ++c)
        one(c);
}

// Widths measured lately. The gauge pages fit each value to its cell by measuring it at its
// size (and smaller ones when it is too wide) every frame, so the same few lines come back
// again and again.
constexpr size_t kWidthSlots = 64;
constexpr size_t kWidthTextBytes = 40;

struct WidthSlot {
    int32_t face = -1, size = 0, spacing = 0, width = 0;
    char text[kWidthTextBytes] = {};
};

struct Widths {
    std::array<WidthSlot, kWidthSlots> slots;
    uint32_t generation = 0;  // of the font engine the widths were measured with
};

Widths g_widths;

uint32_t width_hash(int32_t face, int32_t size, int32_t spacing, const char* text, size_t* length) {
    uint32_t h = 2166136261u ^ static_cast<uint32_t>(face * 31 + size * 131 + spacing * 7);
    size_t n = 0;
    for (; text[n] != '\0' && n < kWidthTextBytes; ++n)
        h = (h ^ static_cast<uint8_t>(text[n])) * 16777619u;
    *length = n;
    return h;
}

int32_t measure(int32_t face, int32_t size, const char* utf8_text, int32_t spacing) {
    GfxSizedFace sized{};
    if (!gfx_face_sized(face, size, &sized)) return 0;
    Run run;
    return lay_out(sized, utf8_text, spacing, &run);
}

}  // namespace

int32_t gfx_text_width(int32_t face, int32_t size, const char* utf8_text, int32_t spacing) {
    if (utf8_text == nullptr) return 0;
    if (!gfx_shortcut(GFX_SHORTCUT_TEXT_WIDTHS) || !gfx_fonts_ready())
        return measure(face, size, utf8_text, spacing);
    if (g_widths.generation != gfx_fonts_generation()) {
        g_widths = Widths{};
        g_widths.generation = gfx_fonts_generation();
    }
    size_t length = 0;
    const uint32_t h = width_hash(face, size, spacing, utf8_text, &length);
    // Longer lines are measured every time; they are titles and messages, drawn once.
    if (length >= kWidthTextBytes) return measure(face, size, utf8_text, spacing);
    WidthSlot& slot = g_widths.slots[h % kWidthSlots];
    if (slot.face == face && slot.size == size && slot.spacing == spacing &&
        std::memcmp(slot.text, utf8_text, length + 1) == 0)
        return slot.width;
    slot.face = face;
    slot.size = size;
    slot.spacing = spacing;
    std::memcpy(slot.text, utf8_text, length + 1);
    slot.width = measure(face, size, utf8_text, spacing);
    return slot.width;
}

namespace {

// Lays out and paints; returns what it painted within (clipped to the layer; empty when
// nothing).
gfx_rect draw_text(const gfx_text_box* in, const char* utf8_text, int32_t opacity) {
    constexpr gfx_rect kNothing{0, 0, -1, -1};
    GfxSizedFace sized{};
    if (!gfx_face_sized(in->face, in->size, &sized)) return kNothing;
    // A line is at most 200 glyphs of at most GFX_TEXT_MAX_SIZE pixels, so limiting the box and
    // the spacing to these ranges changes nothing that can be seen and keeps the arithmetic
    // below from overflowing.
    gfx_text_box clamped = *in;
    const gfx_text_box* box = &clamped;
    for (int32_t* v : {&clamped.x0, &clamped.y0, &clamped.x1, &clamped.y1})
        *v = gfx_clamp(*v, -kFar, kFar);
    clamped.spacing = gfx_clamp(clamped.spacing, -kMaxSpacing, kMaxSpacing);
    Run run;
    const int32_t width = lay_out(sized, utf8_text, box->spacing, &run);

    int32_t x = box->x0;
    if (box->h_align == 1) x = box->x0 + ((box->x1 - box->x0) / 2 - width / 2);
    if (box->h_align == 2) x = box->x1 - width;
    int32_t baseline = box->y0 + sized.ascender;
    if (box->v_align == 1) baseline = box->y1 - ((box->y1 - box->y0 - sized.ascender) >> 1);
    if (box->v_align == 2) baseline = box->y1 + sized.descender;

    // Pixels land only inside both the box and the layer.
    const int32_t cx0 = std::max(box->x0, 0), cx1 = std::min(box->x1, gfx_width() - 1);
    const int32_t cy0 = std::max(box->y0, 0), cy1 = std::min(box->y1, 2 * gfx_height() - 1);
    gfx_rect drawn{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t i = 0; i < run.count; ++i) {
        const GfxGlyph& g = run.glyphs[i].glyph;
        if (g.width <= 0 || g.rows <= 0 || g.buffer == nullptr) continue;
        const int32_t left = x + run.glyphs[i].pen + g.left;
        const int32_t top = baseline - g.top;
        drawn =
            gfx_rect{std::min(drawn.x0, left), std::min(drawn.y0, top),
                     std::max(drawn.x1, left + g.width - 1), std::max(drawn.y1, top + g.rows - 1)};
        const int32_t r0 = std::max(0, cy0 - top), r1 = std::min(g.rows - 1, cy1 - top);
        const int32_t c0 = std::max(0, cx0 - left), c1 = std::min(g.width - 1, cx1 - left);
        if (r0 <= r1 && c0 <= c1 && box->layer != GFX_LAYER_BACKGROUND)
            gfx_tiles_touched(gfx_rect{left + c0, top + r0, left + c1, top + r1});
        // Whole rows of an opaque glyph come from its spans.
        if (r0 <= r1 && c0 == 0 && c1 == g.width - 1 && opacity >= 100 && gfx_spans_usable(g) &&
            gfx_spans_draw(g, box->layer, left, top, r0, r1, box->colour))
            continue;
        for (int32_t r = r0; r <= r1; ++r) {
            uint16_t* row = gfx_layer_row(box->layer, top + r);
            const uint16_t* under = gfx_under_row(box->layer, top + r);
            if (!g.mono && opacity >= 100) {
                blit_coverage_row(row + left + c0, under != nullptr ? under + left + c0 : nullptr,
                                  coverage_row(g, r) + c0, c1 - c0 + 1, box->colour);
                continue;
            }
            for (int32_t c = c0; c <= c1; ++c) {
                const int32_t col = left + c;
                const uint32_t v = gfx_text_coverage(coverage(g, c, r), opacity);
                if (v == 0) continue;
                if (v >= 255) {
                    row[col] = box->colour;
                } else {
                    gfx_blend_into(row + col, under != nullptr ? under + col : nullptr, box->colour,
                                   v);
                }
            }
        }
    }
    if (!gfx_canvas_clip(&drawn)) return kNothing;
    gfx_compose_layer_written(box->layer, drawn);
    return drawn;
}

}  // namespace

void gfx_draw_text(int32_t object_id, const gfx_text_box* in, const char* utf8_text,
                   int32_t opacity) {
    if (in == nullptr || utf8_text == nullptr) return;
    GfxOp op;
    op.kind = GfxOpKind::text;
    op.object_id = object_id;
    op.box = *in;
    op.opacity = opacity;
    std::strncpy(op.text, utf8_text, GFX_REGION_TEXT_BYTES - 1);
    // Every pixel it may paint lies in its box.
    gfx_rect bound{in->x0, in->y0, in->x1, in->y1};
    if (gfx_canvas_clip(&bound) && gfx_region_before(op, bound)) return;
    gfx_region_after(op, gfx_draw_text_now(object_id, *in, utf8_text, opacity));
}

gfx_rect gfx_draw_text_now(int32_t object_id, const gfx_text_box& box, const char* utf8_text,
                           int32_t opacity) {
    gfx_rect drawn{0, 0, -1, -1};
    if (gfx_repeat_skip_text(object_id, box, utf8_text, opacity)) return drawn;
    if (opacity > 0 && gfx_width() != 0) drawn = draw_text(&box, utf8_text, opacity);
    gfx_repeat_drew_text(object_id, box, utf8_text, opacity, drawn);
    if (drawn.x0 > drawn.x1) return drawn;
    gfx_mark_changed(drawn.x0, drawn.y0, drawn.x1, drawn.y1);
    gfx_object_extend(object_id, drawn.x0, drawn.y0, drawn.x1, drawn.y1);
    return drawn;
}
