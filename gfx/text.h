// The embedded TrueType faces and anti-aliased UTF-8 text. Main thread only.
#pragma once

#include <cstdint>

// One embedded font: its bytes and their length, a 32-bit word stored just before them.
struct gfx_font_entry {
    const uint8_t* bytes;
    const uint32_t* length;
    int32_t reserved;  // 0
};

constexpr int32_t GFX_FONT_COUNT = 4;
// Face 0: proportional sans with kerning (all translated texts); 1 and 2: monospaced regular
// and bold; 3: narrow bold sans for numbers, units and gauge captions.
constexpr int32_t GFX_FACE_SANS = 0;
constexpr int32_t GFX_FACE_MONO = 1;
constexpr int32_t GFX_FACE_MONO_BOLD = 2;
constexpr int32_t GFX_FACE_NARROW = 3;
// At most this many characters of one call are laid out; the rest are ignored.
constexpr int32_t GFX_TEXT_MAX_GLYPHS = 200;
// Pixel sizes above this draw nothing: a glyph of that size would not fit any panel.
constexpr int32_t GFX_TEXT_MAX_SIZE = 1000;

extern const gfx_font_entry gfx_font_table[GFX_FONT_COUNT];

struct gfx_text_box {
    int32_t x0, y0, x1, y1;  // clip and alignment box, inclusive, layer rows 0..2H-1
    int32_t face;            // 0..3
    int32_t size;            // pixel height requested from FreeType
    int32_t layer;
    uint16_t colour;
    int32_t h_align;  // 0 left, 1 centre, 2 right
    int32_t v_align;  // 0 top, 1 middle, 2 bottom
    int32_t spacing;  // extra pixels between two glyphs
};

// Creates the FreeType library and its caches for the table; returns 0 or the FreeType error
// of the first step that failed (text drawing is then a no-op). Faces are opened on first use.
int gfx_fonts_init(const gfx_font_entry* table, int32_t count);
bool gfx_fonts_ready();
// Counts the font engine's initialisations, so that what was measured or drawn with an earlier
// one is known to be stale.
uint32_t gfx_fonts_generation();

// Width in pixels of the line as gfx_draw_text lays it out (the final pen position); 0 when
// nothing would be drawn.
int32_t gfx_text_width(int32_t face, int32_t size, const char* utf8_text, int32_t spacing);

// Lays out and draws one line. Nothing is drawn for opacity 0, an unknown face, a face that
// cannot be opened or a size outside 1..GFX_TEXT_MAX_SIZE. Invalid UTF-8 ends the text.
void gfx_draw_text(int32_t object_id, const gfx_text_box* box, const char* utf8_text,
                   int32_t opacity);
