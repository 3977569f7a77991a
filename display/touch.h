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
// /dev/input/event0 when that is not set, through display/touch_source.h (tslib on the board);
// failures print "ts_open" or "ts_config" with the system error on standard error (the touch
// then stays inert, or unconfigured).
void touch_open();
// The latest state; consumes at most one sample, so a burst drains one sample per frame.
void touch_read(touch_sample* sample);
// The frame step's touch poll: reads once, records a change of state and works out which key
// of the key bar the finger holds (display/touch_keys.h).
void touch_poll();
void touch_get_record(touch_record* out);
// Stores one sample as touch_read does (pressure 0 releases, keeping the position).
void touch_store_sample(int32_t x, int32_t y, uint32_t pressure);

// Where the key bar lies, set by the key bar as it is shown (bar_rows 0: hidden). Touches map
// to keys from the next poll on.
void touch_set_key_area(int32_t width, int32_t height, int32_t bar_rows);
// The keys the finger holds as of the last poll, in the bit order of keys_read(); 0 on a
// platform without a touchscreen.
uint32_t touch_key_mask();
