// Where in a refresh the main loop draws. Drawn right after the vertical blank, a value that
// arrived just after the frame step read it waited for the refresh after next; so each turn
// sleeps until the next blank is only as far off as its recent drawing took (the frame step and
// the composition, with the lateness of the wake-up), and then draws. Work that fills a refresh
// leaves no time to sleep, and the loop runs as before, paced by the blank alone. Main thread.
#pragma once

#include <cstdint>

#include "display/lcd.h"

constexpr uint64_t PACE_PERIOD_US = 1000000 / LCD_REFRESH_HZ;
// Room past the longest recent draw, for a turn a little slower than those before it.
constexpr uint64_t PACE_MARGIN_US = 1500;
// Turns (about a second) whose drawing time sets the lead.
constexpr int PACE_WINDOW = 64;

// Before the frame step: sleeps until the draw is due.
void pace_wait_to_draw();
// After the composition: the draw's time counts toward the lead of the turns to come.
void pace_drawn();
// After the flip: the vertical blank was now.
void pace_flipped();

// How long before the blank the draw starts: the longest draw of the last PACE_WINDOW turns,
// its wake-up's lateness included, and the margin.
uint64_t pace_lead_us();
// When a turn at now_us whose last flip returned at flipped_us (0: none yet) starts to draw with
// the given lead (all on the monotonic clock): the next blank less the lead, or now when that
// is past or the lead leaves no time.
uint64_t pace_draw_time(uint64_t flipped_us, uint64_t now_us, uint64_t lead_us);
// A draw of us microseconds, as pace_drawn notes them (tests).
void pace_note_draw(uint64_t us);
// Forgets every turn (tests).
void pace_reset();
