/*
 * Paints the title bar, the rule below it and the title on the background layer, with heights
 * scaled through the layout helpers.
 */
#include "ui/settings_frame.h"

#include "gfx/canvas.h"
#include "gfx/text.h"
#include "ui/layout_px.h"
#include "ui/text_metrics.h"
#include "ui/text_style.h"

void settings_frame_draw(const char* title) {
    const int32_t w = gfx_width();
    gfx_clear(UI_SETTINGS_BACKGROUND, GFX_TRANSPARENT);
    gfx_fill_rect(-1, 0, 0, w - 1, layout_px_last(26), UI_TITLE_BAR, 100, GFX_LAYER_BACKGROUND);
    gfx_fill_rect(-1, 0, layout_px(26), w - 1, layout_px_last(28), UI_TITLE_RULE, 100,
                  GFX_LAYER_BACKGROUND);
    // Without a title the bar and rule are already drawn, and the text style stays as it was
    // before the call.
    if (title == nullptr) return;
    settings_frame_title_style();
    draw_label(-1, w / 2, layout_px(4), title, UI_TITLE_TEXT, 100, GFX_LAYER_BACKGROUND);
}

void settings_frame_title_style() {
    text_style(GFX_FACE_SANS, layout_px(text_metrics_title_font_size()), TEXT_ALIGN_CENTRE,
               layout_px(2));
}
