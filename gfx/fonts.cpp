// The font engine: FreeType with its cache manager, charmap cache and small-bitmap cache.
#include <algorithm>
#include <bitset>
#include <cstdint>

#include "gfx/glyphs.h"
#include "gfx/shortcuts.h"
#include "gfx/text.h"

namespace {

struct Fonts {
    const gfx_font_entry* table = nullptr;
    int32_t count = 0;
    FT_Library library = nullptr;
    FTC_Manager manager = nullptr;
    FTC_CMapCache cmaps = nullptr;
    FTC_SBitCache sbits = nullptr;
    // Glyphs the small-bitmap cache cannot hold (any side above 255, a pitch, offset or
    // advance outside -128..127) come back from it as an empty entry with success; they are
    // rendered through the image cache instead, so no glyph of a font is lost at large sizes.
    FTC_ImageCache images = nullptr;
    // Sizes known to have glyphs the small-bitmap cache cannot hold. Its lookup loads such a
    // glyph again every time (it keeps only a mark that the glyph did not fit), so once one
    // glyph of a size has not fitted, every glyph of that size comes from the image cache:
    // both render with FT_LOAD_RENDER and round the advance alike, so the pixels are the same.
    std::bitset<GFX_TEXT_MAX_SIZE + 1> large[GFX_FONT_COUNT];
    // Set once all the caches exist. After a failed start the handles made so far stay in place
    // until the next shut_down, and gfx_face_sized refuses requests.
    bool ready = false;
};

// Sizes kept open by the cache manager. A frame draws with more than FreeType's default four
// (each value at its own size, the gear letters, the marker, a pop-up), and a size that has
// been dropped is set up again on its next use, running the font's hinting programs.
constexpr FT_UInt kMaxSizes = 24;

Fonts g_fonts;
uint32_t g_generation = 0;

// The cache names faces by pointer: each face id points at its own slot of this table.
int32_t g_face_slots[GFX_FONT_COUNT];

FTC_FaceID face_id(int32_t index) {
    return &g_face_slots[index];
}

// Called by the cache manager when it needs a face it does not hold. The index is recovered from
// the address alone: the id &g_face_slots[3] gives 3.
FT_Error request_face(FTC_FaceID id, FT_Library library, FT_Pointer, FT_Face* face) {
    const auto* slot = static_cast<const int32_t*>(id);
    if (slot < g_face_slots || slot >= g_face_slots + GFX_FONT_COUNT)
        return FT_Err_Invalid_Argument;
    const auto index = static_cast<int32_t>(slot - g_face_slots);
    if (index >= g_fonts.count) return FT_Err_Invalid_Argument;
    const gfx_font_entry& e = g_fonts.table[index];
    if (e.bytes == nullptr || e.length == nullptr) return FT_Err_Invalid_Argument;
    // FreeType reads the font from these bytes without copying them, so they must outlive the
    // face.
    return FT_New_Memory_Face(library, e.bytes, static_cast<FT_Long>(*e.length), 0, face);
}

// The manager goes first, since it closes its caches and faces, which depend on the library.
// Clearing the struct lets a repeated call do nothing.
void shut_down() {
    if (g_fonts.manager != nullptr) FTC_Manager_Done(g_fonts.manager);
    if (g_fonts.library != nullptr) FT_Done_FreeType(g_fonts.library);
    g_fonts = Fonts{};
}

}  // namespace

int gfx_fonts_init(const gfx_font_entry* table, int32_t count) {
    shut_down();
    ++g_generation;
    g_fonts.table = table;
    // Faces beyond the table of face ids are not reachable.
    g_fonts.count = table != nullptr && count > 0 ? std::min(count, GFX_FONT_COUNT) : 0;
    FT_Error e = FT_Init_FreeType(&g_fonts.library);
    if (e != 0) return e;
    e = FTC_Manager_New(g_fonts.library, 0, kMaxSizes, 1048576, request_face, nullptr,
                        &g_fonts.manager);
    if (e != 0) return e;
    e = FTC_CMapCache_New(g_fonts.manager, &g_fonts.cmaps);
    if (e != 0) return e;
    e = FTC_SBitCache_New(g_fonts.manager, &g_fonts.sbits);
    if (e != 0) return e;
    e = FTC_ImageCache_New(g_fonts.manager, &g_fonts.images);
    if (e != 0) return e;
    g_fonts.ready = true;
    return 0;
}

uint32_t gfx_fonts_generation() {
    return g_generation;
}

bool gfx_fonts_ready() {
    return g_fonts.ready;
}

bool gfx_face_sized(int32_t face, int32_t size, GfxSizedFace* out) {
    if (!g_fonts.ready || face < 0 || face >= g_fonts.count || size < 1 || size > GFX_TEXT_MAX_SIZE)
        return false;
    out->scaler = FTC_ScalerRec{face_id(face), 0, static_cast<FT_UInt>(size), 1, 0, 0};
    FT_Size sized = nullptr;
    if (FTC_Manager_LookupSize(g_fonts.manager, &out->scaler, &sized) != 0 || sized == nullptr)
        return false;
    out->face = sized->face;
    // Metrics are in 1/64 pixel and the shift rounds down: an ascender of 928 gives 14, a
    // descender of -205 gives -4.
    out->ascender = static_cast<int32_t>(sized->metrics.ascender >> 6);
    out->descender = static_cast<int32_t>(sized->metrics.descender >> 6);
    return true;
}

// Returns 0 when the face has no glyph for the character. Needs a face from a successful
// gfx_face_sized, which is where readiness is tested.
uint32_t gfx_glyph_index(const GfxSizedFace& sized, uint32_t character) {
    return FTC_CMapCache_Lookup(g_fonts.cmaps, sized.scaler.face_id, 0, character);
}

namespace {

bool image_glyph(GfxSizedFace& sized, uint32_t index, GfxGlyph* out) {
    FT_Glyph glyph = nullptr;
    FTC_Node node = nullptr;
    if (FTC_ImageCache_LookupScaler(g_fonts.images, &sized.scaler, FT_LOAD_RENDER, index, &glyph,
                                    &node) != 0 ||
        glyph == nullptr) {
        return false;
    }
    if (glyph->format != FT_GLYPH_FORMAT_BITMAP) {
        FTC_Node_Unref(node, g_fonts.manager);
        return false;
    }
    const auto* b = reinterpret_cast<FT_BitmapGlyph>(glyph);
    *out = GfxGlyph{b->left,
                    b->top,
                    static_cast<int32_t>(b->bitmap.width),
                    static_cast<int32_t>(b->bitmap.rows),
                    b->bitmap.pitch,
                    static_cast<int32_t>((glyph->advance.x + 0x8000) >> 16),
                    b->bitmap.pixel_mode == FT_PIXEL_MODE_MONO,
                    b->bitmap.buffer,
                    node,
                    sized.scaler.face_id,
                    static_cast<int32_t>(sized.scaler.height),
                    index};
    return true;
}

std::bitset<GFX_TEXT_MAX_SIZE + 1>* large_sizes(const GfxSizedFace& sized) {
    const auto* slot = static_cast<const int32_t*>(sized.scaler.face_id);
    if (slot < g_face_slots || slot >= g_face_slots + GFX_FONT_COUNT) return nullptr;
    if (sized.scaler.height > static_cast<FT_UInt>(GFX_TEXT_MAX_SIZE)) return nullptr;
    return &g_fonts.large[slot - g_face_slots];
}

}  // namespace

bool gfx_glyph_get(GfxSizedFace& sized, uint32_t index, GfxGlyph* out) {
    *out = GfxGlyph{};
    std::bitset<GFX_TEXT_MAX_SIZE + 1>* large = large_sizes(sized);
    const bool shortcut = gfx_shortcut(GFX_SHORTCUT_LARGE_GLYPHS);
    if (shortcut && large != nullptr && large->test(sized.scaler.height))
        return image_glyph(sized, index, out);
    FTC_SBit sbit = nullptr;
    FTC_Node node = nullptr;
    if (FTC_SBitCache_LookupScaler(g_fonts.sbits, &sized.scaler, FT_LOAD_RENDER, index, &sbit,
                                   &node) != 0 ||
        sbit == nullptr) {
        return false;
    }
    if (sbit->buffer != nullptr || sbit->width != 255) {
        *out = GfxGlyph{sbit->left,
                        sbit->top,
                        sbit->width,
                        sbit->height,
                        sbit->pitch,
                        sbit->xadvance,
                        sbit->format == FT_PIXEL_MODE_MONO,
                        sbit->buffer,
                        node,
                        sized.scaler.face_id,
                        static_cast<int32_t>(sized.scaler.height),
                        index};
        return true;
    }
    // Too large for the small-bitmap cache's byte fields.
    FTC_Node_Unref(node, g_fonts.manager);
    if (large != nullptr) large->set(sized.scaler.height);
    return image_glyph(sized, index, out);
}

void gfx_glyph_release(GfxGlyph* glyph) {
    // Must run before the fonts are initialised again, because the node belongs to the current
    // manager. Clearing it afterwards makes a second release do nothing.
    if (glyph->node != nullptr) FTC_Node_Unref(glyph->node, g_fonts.manager);
    glyph->node = nullptr;
}
