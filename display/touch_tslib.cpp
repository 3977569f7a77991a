// The touchscreen of the board, through tslib: its own configuration (the module list and the
// calibration file named by TSLIB_CALIBFILE) turns the input device's events into screen
// coordinates.
#include <tslib.h>

#include <cstdio>

#include "display/touch_source.h"

namespace {

tsdev* handle_of(TouchSource* source) {
    return static_cast<tsdev*>(source->handle);
}

int read_one(TouchSource* source, int32_t* x, int32_t* y, uint32_t* pressure) {
    ts_sample s{};
    if (ts_read(handle_of(source), &s, 1) != 1) return 0;
    *x = s.x;
    *y = s.y;
    *pressure = s.pressure;
    return 1;
}

void close_one(TouchSource* source) {
    if (source->handle != nullptr) ts_close(handle_of(source));
    source->handle = nullptr;
}

constexpr TouchSourceOps kTslibOps = {read_one, close_one};

}  // namespace

bool touch_tslib_attach(TouchSource* source, const char* path) {
    tsdev* ts = ts_open(path, 1);  // non-blocking
    if (ts == nullptr) {
        std::perror("ts_open");
        return false;
    }
    if (ts_config(ts) != 0) std::perror("ts_config");
    source->handle = ts;
    source->ops = &kTslibOps;
    return true;
}
