// Pages 25 (fuel and oil tanks) and 26 (auxiliary oil tanks): four tank columns with a fill
// bar and the level. Main thread.
#pragma once

#include <cstdint>

#include "ui/page.h"

extern const page_record gauges_tanks_page;
extern const page_record gauges_tanks_aux_page;

// The marker of page 26: 3 on a display standing for engine 1..3, 4 on engine 0's.
int32_t gauges_tanks_aux_marker();

// How a tank caption is set in its column: on one line, or broken at a blank on two, and the
// size (layout pixels) its lines are set in. room is the column's width for it; split forces the
// break.
struct TankCaptionLayout {
    int32_t lines;  // 1 or 2
    char first[64];
    char second[64];
    int32_t size;
};
TankCaptionLayout gauges_tank_caption_layout(const char* caption, int32_t size, int32_t room,
                                             bool split);
// The room of caption column i (0..3) of page 25 or, aux_page, 26.
int32_t gauges_tank_caption_room(int32_t column, bool aux_page);
