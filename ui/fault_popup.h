// The alarm pop-up: a red or amber box in the middle of the screen with the fault's two code
// lines, drawn after every update while the fault display shows it. Main thread.
#pragma once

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
// The size a code line is drawn at: `size`, or the largest smaller size at which the line fits
// into `width` pixels (a long translation would otherwise run off the panel).
int32_t fault_popup_line_size(const char* line, int32_t size, int32_t width);
