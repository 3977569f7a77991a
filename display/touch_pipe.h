// The simulated touchscreen: a FIFO at the touch device's path below a device root (helmsim
// root makes dev/input/event0 one on the touch platform) stands in for the input device that
// tslib reads on the board. helmsim writes samples into it, and helmdisplay reads them one at a
// time without blocking, as it reads tslib. This header is the one description of the samples,
// shared by both sides.
//
// Each sample is one TouchPipeSample written in a single write: a FIFO never splits a write
// of at most PIPE_BUF bytes, so a reader asking for one sample gets one whole sample or none.
#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "touch samples are little-endian");

// A sample as tslib delivers it: screen pixels and a pressure, 0 when the finger is lifted.
struct TouchPipeSample {
    int32_t x;
    int32_t y;
    uint32_t pressure;
};
static_assert(sizeof(TouchPipeSample) == 12);

// The pressure helmsim gives a finger on the glass.
constexpr uint32_t TOUCH_PIPE_PRESSED = 255;
