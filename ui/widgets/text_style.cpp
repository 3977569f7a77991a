#include "ui/widgets/text_style.h"

#include <algorithm>

#include "gfx/canvas.h"
#include "gfx/text.h"

namespace {

TextStyle g_style = {GFX_FACE_NARROW, 10, TEXT_ALIGN_LEFT, 0};

// The gauge layouts give a face-3 line's y as the top of its digits and capitals. The face's
// ascender (1.069 em) stands above its cap height (0.714 em); top-aligned lines are raised by
// the difference so that the digits begin at y and stay in their cells.
constexpr int32_t kFace3RaisePerMille = 355;

}  // namespace

void text_style(int32_t face, int32_t size, int32_t align, int32_t spacing) {
    if (face >= 0 && face < GFX_FONT_COUNT) g_style.face = face;
    g_style.size = size & 0xFF;
    g_style.align = align;
    g_style.spacing = spacing;
}

TextStyle text_style_current() {
    return g_style;
}

void draw_label(int32_t object_id, int32_t x, int32_t y, const char* text, uint16_t colour,
                int32_t opacity, int32_t layer) {
    const int32_t w = gfx_width();
    const int32_t h = gfx_height();
    if (text == nullptr || w <= 0 || h <= 0) return;
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, 2 * h - 1);
    gfx_text_box box{};
    box.y0 = y;
    box.y1 = y < h ? h - 1 : 2 * h - 1;
    if (g_style.face == GFX_FACE_NARROW) box.y0 -= g_style.size * kFace3RaisePerMille / 1000;
    switch (g_style.align) {
        case TEXT_ALIGN_RIGHT:
            box.x0 = 0;
            box.x1 = x;
            break;
        case TEXT_ALIGN_CENTRE:
            if (x > (w - 1) / 2) {
                box.x0 = 2 * x - (w - 1);
                box.x1 = w - 1;
            } else {
                box.x0 = 0;
                box.x1 = 2 * x;
            }
            break;
        default:
            box.x0 = x;
            box.x1 = w - 1;
            break;
    }
    box.face = g_style.face;
    box.size = g_style.size;
    box.layer = layer;
    box.colour = colour;
    box.h_align = g_style.align;
    box.v_align = 0;
    box.spacing = g_style.spacing;
    gfx_draw_text(object_id, &box, text, opacity);
}
