/*
 * Scales layout pixels to the panel, keeping bands in proportion.
 */
#include "ui/layout_px.h"

#include "gfx/bitmaps.h"

int32_t layout_px(int32_t layout) {
    return layout * gfx_panel_scale();
}

int32_t layout_px_last(int32_t last) {
    return (last + 1) * gfx_panel_scale() - 1;
}
