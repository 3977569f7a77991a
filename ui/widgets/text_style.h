// The current text style and text labels drawn in it. Main thread only.
#pragma once

#include <cstdint>

enum TextAlign : int32_t {
    TEXT_ALIGN_LEFT = 0,
    TEXT_ALIGN_CENTRE = 1,
    TEXT_ALIGN_RIGHT = 2,
};

struct TextStyle {
    int32_t face;  // gfx faces 0..3
    int32_t size;  // pixels, 8 bits
    int32_t align;
    int32_t spacing;
};

// Sets the one current style. A face above 3 (or below 0) keeps the previous face; the size is
// kept to 8 bits. Initial style: face 3, size 10, left, no spacing.
void text_style(int32_t face, int32_t size, int32_t align, int32_t spacing);
TextStyle text_style_current();

// Draws text in the current style with its top at y, aligned on x: left from x to the right
// edge, right from the left edge to x, centred in the widest box symmetric about x. x is
// clamped to the screen's columns and y to the two layer pages; the box ends at the bottom of
// the page y lies in. object_id -1 draws without recording an object.
void draw_label(int32_t object_id, int32_t x, int32_t y, const char* text, uint16_t colour,
                int32_t opacity, int32_t layer);
