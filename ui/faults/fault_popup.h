// The alarm pop-up: a red or amber box in the middle of the screen with the fault's two code
// lines, drawn after every update while the fault display shows it. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/canvas.h"

// Allocates the pop-up's drawn object (start-up).
void fault_popup_init();
// The newest unacknowledged entry the pop-up monitor found; the box shows the highest new entry
// up to it whose row pops up.
void fault_popup_set_newest(int32_t index);
// The after-update hook.
void fault_popup_draw();

// The box for code lines of `longest` bytes at font size `size` on a width x height screen:
// centred, L·s/3.5 either side and 1.3·s above and below, truncated as the floats give it.
gfx_rect fault_popup_box(int32_t longest, int32_t size, int32_t width, int32_t height);
// How the two code lines are set in the box: each on its line at the pop-up size, or smaller
// (down to three quarters of it) where that is too wide for the box inside its margins; a line
// too wide even so is split at a blank, and the lines are then set in one size, stacked in the
// middle of the box. Positions are the lines' centre x and top y.
constexpr int32_t FAULT_POPUP_MAX_LINES = 4;
constexpr size_t FAULT_POPUP_LINE_BYTES = 50;
struct FaultPopupLayout {
    int32_t count;
    struct Line {
        char text[FAULT_POPUP_LINE_BYTES + 1];
        int32_t size;
        int32_t x, y;
    } line[FAULT_POPUP_MAX_LINES];
};
FaultPopupLayout fault_popup_layout(const char* code1, const char* code2, int32_t size,
                                    int32_t width, int32_t height);
// The columns text may use inside the box as the screen shows it: the box clamped to the screen,
// less a margin on each side.
gfx_rect fault_popup_inner(const gfx_rect& box, int32_t size, int32_t width);
