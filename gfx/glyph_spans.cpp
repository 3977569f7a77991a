// Glyph spans: the encoded rows of the glyphs drawn lately, in one arena that is emptied when
// it is full, and the drawing from them.
#include "gfx/glyph_spans.h"

#include <array>
#include <cstring>

#include "gfx/pixel.h"
#include "gfx/shortcuts.h"

namespace {

// A row is a sequence of strokes: pixels to skip (coverage 0), edge pixels to blend, pixels to
// fill (coverage 255) and edge pixels again, the counts a byte each (a longer run takes more
// strokes), followed by the coverage of the edge pixels. Zeros at the end of a row are left
// out. Most rows of a digit are one or two strokes.
struct Stroke {
    uint8_t skip, lead, fill, trail;
};
constexpr int32_t kMaxCount = 255;

// The gauge values of the large panel are glyphs of about 150 rows, some 3 KB each encoded;
// the arena holds those of a page several times over.
constexpr size_t kArenaBytes = 512 * 1024;
constexpr size_t kSlots = 1024;  // a power of two
constexpr size_t kMaxProbes = 8;

struct Slot {
    const void* face = nullptr;  // the face id of the cache: its own pointer per face
    int32_t size = 0;
    uint32_t index = 0;
    int32_t width = 0, rows = 0;
    uint32_t offset = 0;  // of its row table in the arena; the ops follow it
    bool used = false;
};

struct Spans {
    std::array<Slot, kSlots> slots{};
    size_t used = 0;  // arena bytes
    size_t entries = 0;
    uint32_t generation = 0;  // of the font engine the glyphs were encoded from
    alignas(4) uint8_t arena[kArenaBytes];
};

Spans g_spans;

// Blends of the text colour over one destination colour, kept per coverage as they are first
// needed: text over a cell blends with the same few colours again and again. A memo in heavy
// use keeps its place; colours met by a pixel here and there (an edge over the edge of the
// glyph beside it) are blended directly rather than push it out.
struct BlendMemo {
    uint16_t colour = 0, under = 0;
    bool used = false;
    uint32_t uses = 0;  // edges blended through it lately, halved at every glyph
    uint8_t known[256] = {};
    uint16_t out[256] = {};
};
std::array<BlendMemo, 4> g_memo;
constexpr uint32_t kBusy = 16;

// The memo of the colour over d, made in the least busy place when there is none; null when
// every place is busy.
[[gnu::noinline]] BlendMemo* memo_for(uint16_t colour, uint16_t d) {
    BlendMemo* idle = nullptr;
    for (BlendMemo& m : g_memo) {
        if (m.used && m.colour == colour && m.under == d) return &m;
        const uint32_t uses = m.used ? m.uses : 0;
        if (idle == nullptr || uses < (idle->used ? idle->uses : 0)) idle = &m;
    }
    if (idle->used && idle->uses >= kBusy) return nullptr;
    idle->used = true;
    idle->colour = colour;
    idle->under = d;
    idle->uses = 0;
    std::memset(idle->known, 0, sizeof idle->known);
    return idle;
}

[[gnu::noinline]] uint16_t learn(BlendMemo* m, uint32_t v) {
    m->out[v] = gfx_blend(m->colour, m->under, v);
    m->known[v] = 1;
    return m->out[v];
}

void reset() {
    g_spans.slots.fill(Slot{});
    g_spans.used = 0;
    g_spans.entries = 0;
}

size_t hash_of(const void* face, int32_t size, uint32_t index) {
    auto h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(face) >> 2);
    h = (h * 31u + static_cast<uint32_t>(size)) * 2654435761u;
    h ^= index * 40503u;
    return (h ^ (h >> 15)) & (kSlots - 1);
}

const uint8_t* coverage_row(const GfxGlyph& g, int32_t row) {
    return g.pitch >= 0 ? g.buffer + static_cast<ptrdiff_t>(row) * g.pitch
                        : g.buffer + static_cast<ptrdiff_t>(g.rows - 1 - row) * -g.pitch;
}

int32_t run_of(const uint8_t* line, int32_t c, int32_t end, int kind) {
    int32_t n = 0;
    while (c + n < end && n < kMaxCount) {
        const uint8_t v = line[c + n];
        if ((kind == 0 && v != 0) || (kind == 1 && v != 255) || (kind == 2 && (v == 0 || v == 255)))
            break;
        ++n;
    }
    return n;
}

// Appends one row's strokes; false when the arena is full.
bool encode_row(const uint8_t* line, int32_t width, uint8_t* arena, size_t* at) {
    size_t p = *at;
    int32_t end = width;
    while (end > 0 && line[end - 1] == 0)
        --end;
    for (int32_t c = 0; c < end;) {
        Stroke s{};
        const int32_t skip = run_of(line, c, end, 0);
        const int32_t lead = run_of(line, c + skip, end, 2);
        const int32_t fill = run_of(line, c + skip + lead, end, 1);
        const int32_t trail = run_of(line, c + skip + lead + fill, end, 2);
        s = Stroke{static_cast<uint8_t>(skip), static_cast<uint8_t>(lead),
                   static_cast<uint8_t>(fill), static_cast<uint8_t>(trail)};
        const size_t bytes = sizeof s + static_cast<size_t>(lead + trail);
        if (p + bytes > kArenaBytes) return false;
        std::memcpy(arena + p, &s, sizeof s);
        std::memcpy(arena + p + sizeof s, line + c + skip, static_cast<size_t>(lead));
        std::memcpy(arena + p + sizeof s + lead, line + c + skip + lead + fill,
                    static_cast<size_t>(trail));
        p += bytes;
        c += skip + lead + fill + trail;
    }
    *at = p;
    return true;
}

// The glyph's row table (rows + 1 offsets from the table's start) and ops; null when it cannot
// be encoded.
const uint32_t* encoded(const GfxGlyph& g) {
    if (g_spans.generation != gfx_fonts_generation()) {
        reset();
        g_spans.generation = gfx_fonts_generation();
    }
    const size_t h = hash_of(g.face_id, g.size, g.index);
    Slot* free_slot = nullptr;
    for (size_t k = 0; k < kMaxProbes; ++k) {
        Slot& s = g_spans.slots[(h + k) & (kSlots - 1)];
        if (!s.used) {
            free_slot = &s;
            break;
        }
        if (s.face == g.face_id && s.size == g.size && s.index == g.index && s.width == g.width &&
            s.rows == g.rows)
            return reinterpret_cast<const uint32_t*>(g_spans.arena + s.offset);
    }
    const size_t table_bytes = (static_cast<size_t>(g.rows) + 1) * sizeof(uint32_t);
    // Full (or a neighbourhood of the table full): start again with this glyph alone.
    if (free_slot == nullptr || g_spans.entries >= kSlots * 3 / 4 ||
        g_spans.used + table_bytes > kArenaBytes) {
        reset();
        free_slot = &g_spans.slots[h];
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const size_t start = (g_spans.used + 3) & ~size_t{3};
        size_t at = start + table_bytes;
        bool fits = at <= kArenaBytes;
        uint32_t* table = reinterpret_cast<uint32_t*>(g_spans.arena + start);
        for (int32_t r = 0; r < g.rows && fits; ++r) {
            table[r] = static_cast<uint32_t>(at - start);
            fits = encode_row(coverage_row(g, r), g.width, g_spans.arena, &at);
        }
        if (fits) {
            table[g.rows] = static_cast<uint32_t>(at - start);
            *free_slot = Slot{
                g.face_id, g.size, g.index, g.width, g.rows, static_cast<uint32_t>(start), true};
            g_spans.used = at;
            ++g_spans.entries;
            return table;
        }
        if (start == 0) return nullptr;  // larger than the whole arena
        reset();
        free_slot = &g_spans.slots[h];
    }
    return nullptr;
}

[[gnu::always_inline]] inline void fill(uint16_t* p, uint32_t n, uint16_t colour) {
    if (n >= 4) {
        if ((reinterpret_cast<uintptr_t>(p) & 2) != 0) {
            *p++ = colour;
            --n;
        }
        const uint32_t pair = colour * 0x10001u;
        auto* w = reinterpret_cast<uint32_t*>(p);
        for (uint32_t i = 0; i < n / 2; ++i)
            w[i] = pair;
        p += n & ~1u;
        n &= 1;
    }
    for (uint32_t i = 0; i < n; ++i)
        p[i] = colour;
}

// Edge pixels: coverage cov[0..n) of the text colour over what the layer holds (on the
// foreground, the background where it holds nothing). The memo last used is kept across a
// row's edges, which mostly blend over one colour.
template <bool kForeground>
[[gnu::always_inline]] inline void blend_edges(uint16_t* p, const uint16_t* under,
                                               const uint8_t* cov, uint32_t n, uint16_t colour,
                                               BlendMemo*& m) {
    for (uint32_t k = 0; k < n; ++k) {
        uint16_t d = p[k];
        if (kForeground && d == GFX_TRANSPARENT) d = under[k];
        const uint32_t v = cov[k];
        if (m == nullptr || d != m->under) {
            BlendMemo* found = memo_for(colour, d);
            if (found == nullptr) {
                p[k] = gfx_blend(colour, d, v);
                continue;
            }
            m = found;
        }
        ++m->uses;
        p[k] = m->known[v] != 0 ? m->out[v] : learn(m, v);
    }
}

template <bool kForeground>
void draw_rows(const uint32_t* table, int32_t layer, int32_t x, int32_t y, int32_t r0, int32_t r1,
               uint16_t colour) {
    const auto* strokes = reinterpret_cast<const uint8_t*>(table);
    for (BlendMemo& m : g_memo)
        m.uses /= 2;
    BlendMemo* memo = nullptr;
    for (int32_t r = r0; r <= r1; ++r) {
        uint16_t* p = gfx_layer_row(layer, y + r) + x;
        const uint16_t* under = kForeground ? gfx_layer_row(GFX_LAYER_BACKGROUND, y + r) + x : p;
        const uint8_t* at = strokes + table[r];
        const uint8_t* const end = strokes + table[r + 1];
        while (at < end) {
            const uint32_t skip = at[0], lead = at[1], count = at[2], trail = at[3];
            const uint8_t* cov = at + sizeof(Stroke);
            at = cov + lead + trail;
            p += skip;
            under += skip;
            blend_edges<kForeground>(p, under, cov, lead, colour, memo);
            p += lead;
            under += lead;
            fill(p, count, colour);
            p += count;
            under += count;
            blend_edges<kForeground>(p, under, cov + lead, trail, colour, memo);
            p += trail;
            under += trail;
        }
    }
}

}  // namespace

bool gfx_spans_usable(const GfxGlyph& g) {
    return gfx_shortcut(GFX_SHORTCUT_GLYPH_SPANS) && !g.mono && g.buffer != nullptr &&
           g.width > 0 && g.rows > 0 && g.face_id != nullptr;
}

bool gfx_spans_draw(const GfxGlyph& g, int32_t layer, int32_t x, int32_t y, int32_t r0, int32_t r1,
                    uint16_t colour) {
    const uint32_t* table = encoded(g);
    if (table == nullptr) return false;
    if (layer == GFX_LAYER_BACKGROUND) {
        draw_rows<false>(table, layer, x, y, r0, r1, colour);
    } else {
        draw_rows<true>(table, layer, x, y, r0, r1, colour);
    }
    return true;
}

void gfx_spans_reset() {
    reset();
    g_memo.fill(BlendMemo{});
}
