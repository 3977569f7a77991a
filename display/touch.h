// The touchscreen of the touch platform, read through tslib. Main thread only; reads never
// block (the device is opened non-blocking).
#pragma once

#include <cstdint>

enum TouchState : int32_t {
    TOUCH_NONE = 0,      // no driver, or no sample read yet
    TOUCH_RELEASED = 1,  // the last sample had zero pressure
    TOUCH_PRESSED = 2,
};

struct touch_sample {
    int32_t x;  // screen pixels as tslib delivers them
    int32_t y;
    int32_t state;
};

// What the frame step has seen: the state at the last poll, the last press and the counts.
struct touch_record {
    int32_t state;
    int32_t press_x, press_y;
    uint32_t presses, releases;
};

// Called by lcd_open on a platform with a touch controller. Opens TSLIB_TSDEVICE, or
// /dev/input/event0 when that is not set; failures print "ts_open" or "ts_config" with the
// system error on standard error (the touch then stays inert, or unconfigured).
void touch_open();
// The latest state; consumes at most one tslib sample.
void touch_read(touch_sample* sample);
// The frame step's touch poll: reads once and records a change of state.
void touch_poll();
void touch_get_record(touch_record* out);
// Stores one sample as touch_read does (pressure 0 releases, keeping the position).
void touch_store_sample(int32_t x, int32_t y, uint32_t pressure);
