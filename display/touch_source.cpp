#include "display/touch_source.h"

#include <sys/stat.h>

bool touch_source_open(TouchSource* source, const char* path) {
    *source = TouchSource{};
    struct stat st {};
    // A path that cannot be examined is left to tslib, which reports it as on the board.
    if (stat(path, &st) == 0 && S_ISFIFO(st.st_mode)) return touch_pipe_attach(source, path);
    return touch_tslib_attach(source, path);
}

int touch_source_read(TouchSource* source, int32_t* x, int32_t* y, uint32_t* pressure) {
    if (source->ops == nullptr) return 0;
    return source->ops->read(source, x, y, pressure);
}

void touch_source_close(TouchSource* source) {
    if (source->ops != nullptr) source->ops->close(source);
    *source = TouchSource{};
}
