// The settings pages, the fault list and the calibration pages are laid out in the pixels of the
// 320 x 240 panel. The touch panel (800 x 480) draws them at its scale (gfx_panel_scale), twice
// the size, as it draws its key bar and bitmaps: text sizes, letter spacing and every distance
// the layout gives in pixels grow with it, so that its texts read at arm's length as the keypad
// panel's do; what the layout takes from the panel's size (W / 2, H / 2) is the panel's own. On
// the keypad panel the scale is 1 and nothing moves. Main thread (it reads the panel's size).
#pragma once

#include <cstdint>

// A size or distance of the layout on this panel.
int32_t layout_px(int32_t layout);
// The last panel row (or column) of a band whose last layout row is `last`, so that a band keeps
// its thickness in proportion: layout rows 26..28 are rows 52..57 on the touch panel.
int32_t layout_px_last(int32_t last);
