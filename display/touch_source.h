// What the touch module needs of a touchscreen: an open that never blocks and a read of at
// most one sample that never waits. The kind of source is chosen once at open from what the
// path is: a FIFO is the simulated touchscreen of display/touch_pipe.h, anything else is opened
// through tslib (ts_open, ts_config, ts_read), as on the board. Nothing above this seam knows
// which one it reads.
//
// Main thread only; a source is opened once and read once per frame.
#pragma once

#include <cstdint>

struct TouchSource;

struct TouchSourceOps {
    // 1 when a sample came (x, y in screen pixels, pressure 0 for a lifted finger), 0 when
    // none is waiting.
    int (*read)(TouchSource* source, int32_t* x, int32_t* y, uint32_t* pressure);
    void (*close)(TouchSource* source);
};

struct TouchSource {
    const TouchSourceOps* ops = nullptr;
    void* handle = nullptr;  // owned by the kind of source that was opened
    int fd = -1;
};

// Opens the touchscreen at path. False when it cannot be opened: "ts_open" and the system error
// are then on standard error, and the record stays closed. A device tslib cannot configure
// prints "ts_config" and is read unconfigured (the result is still true).
bool touch_source_open(TouchSource* source, const char* path);
// 0 on a closed record.
int touch_source_read(TouchSource* source, int32_t* x, int32_t* y, uint32_t* pressure);
// Safe on a closed record.
void touch_source_close(TouchSource* source);

// The two kinds, chosen by touch_source_open; each reports its own failures as above.
bool touch_tslib_attach(TouchSource* source, const char* path);
bool touch_pipe_attach(TouchSource* source, const char* path);
