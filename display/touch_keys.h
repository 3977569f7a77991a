// The key bar as the touch platform's keys: a finger on key slot n (the n-th fifth of the
// width, in the bar's rows or a finger's margin above them) holds key n down until it is
// lifted, as a front key would be, and the key bar takes the result as its key mask. One
// finger works one key: sliding off the slot releases the key, and nothing more happens until
// the finger is lifted and set down again. A touch that starts outside the bar does nothing.
//
// Pure logic over a small record, fed one touch sample per frame; main thread only.
#pragma once

#include <cstdint>

#include "display/touch.h"

// Where the key bar lies: the panel, and the bar's rows at its bottom (0 while no bar is
// shown, when no touch is a key).
struct TouchKeyArea {
    int32_t width;
    int32_t height;
    int32_t bar_rows;
};

// A fingertip covers far more than a pixel, and tslib reports the middle of it: a finger aimed
// at the bar's top rows may land a little above them.
constexpr int32_t TOUCH_KEYS_MARGIN = 16;
// How far a finger resting on a key may drift past its slot's edges before it counts as having
// slid off: the reported position wanders by a few pixels while the finger stays put.
constexpr int32_t TOUCH_KEYS_SLIDE = 12;

struct TouchKeys {
    bool down = false;  // a finger is on the glass
    int32_t key = 0;    // the key it holds, 1..5, or 0
};

// Key slot 1..5 a finger set down at (x, y) presses, or 0 outside the bar and its margin.
int32_t touch_keys_slot(const TouchKeyArea& area, int32_t x, int32_t y);
// One frame: the sample the touch poll read, and the key mask the finger makes (bit n - 1 for
// key n).
uint32_t touch_keys_step(TouchKeys* keys, const touch_sample& sample, const TouchKeyArea& area);
