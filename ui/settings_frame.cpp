/*
 * Clears the screen and paints the title bar, so anything a page drew earlier is lost.
 */
#include "ui/settings_frame.h"

#include "gfx/canvas.h"
#include "gfx/text.h"
#include "ui/text_metrics.h"
#include "ui/text_style.h"

void settings_frame_draw(const char* title) {
    const int32_t w = gfx_width();
    gfx_clear(UI_SETTINGS_BACKGROUND, GFX_TRANSPARENT);
    gfx_fill_rect(-1, 0, 0, w - 1, 26, UI_TITLE_BAR, 100, GFX_LAYER_BACKGROUND);
    // Painted after the bar, whose last row, 26, it takes over; an English title of size 20 starts
    // at 4 and ends above it.
    gfx_fill_rect(-1, 0, 26, w - 1, 28, UI_TITLE_RULE, 100, GFX_LAYER_BACKGROUND);
    if (title == nullptr) return;
    text_style(GFX_FACE_SANS, text_metrics_title_font_size(), TEXT_ALIGN_CENTRE, 2);
    draw_label(-1, w / 2, 4, title, UI_TITLE_TEXT, 100, GFX_LAYER_BACKGROUND);
}
