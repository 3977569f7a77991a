/*
 * Paints a known picture, copies out both layers, and compares a later copy with an earlier one
 * pixel by pixel. A caller resets the canvas, keeps a copy, draws as FUZZ_OBJECT on one layer, and
 * then runs the check, which takes its own second copy. A broken rule ends the process through
 * abort, which a fuzzer reports as a crash.
 */
#include "tests/gfx/fuzz_drawing_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx/canvas.h"

void fuzz_canvas_reset() {
    if (!gfx_canvas_init(FUZZ_CANVAS_W, FUZZ_CANVAS_H)) std::abort();
    gfx_fill_layer(0x1234, GFX_LAYER_BACKGROUND);
    gfx_fill_rect(-1, 0, FUZZ_CANVAS_H, FUZZ_CANVAS_W - 1, 2 * FUZZ_CANVAS_H - 1, 0x4321, 100,
                  GFX_LAYER_BACKGROUND);
    gfx_fill_layer(GFX_TRANSPARENT, GFX_LAYER_FOREGROUND);
    gfx_fill_rect(-1, 10, 10, 30, 60, 0x0F0F, 100, GFX_LAYER_FOREGROUND);
    gfx_objects_reset();
}

std::vector<uint16_t> fuzz_layers() {
    const size_t n = static_cast<size_t>(FUZZ_CANVAS_W) * FUZZ_CANVAS_H * 2;
    std::vector<uint16_t> out(2 * n);
    for (int32_t layer : {GFX_LAYER_BACKGROUND, GFX_LAYER_FOREGROUND}) {
        const uint16_t* p = gfx_layer_pixels(layer);
        std::copy(p, p + n, out.begin() + (layer == GFX_LAYER_BACKGROUND ? 0 : n));
    }
    return out;
}

void fuzz_check_drawn(const std::vector<uint16_t>& before, int32_t layer, int32_t x0, int32_t y0,
                      int32_t x1, int32_t y1) {
    const std::vector<uint16_t> now = fuzz_layers();
    // Starts empty, with x0 64 above x1 -1, so if the object recorded nothing and this stays
    // untouched, any changed pixel aborts.
    gfx_rect pending{FUZZ_CANVAS_W, 0, -1, -1};
    gfx_object_rects(FUZZ_OBJECT, nullptr, &pending);
    const size_t n = now.size() / 2;
    const size_t drawn = layer == GFX_LAYER_BACKGROUND ? 0 : n;
    const auto w = static_cast<size_t>(FUZZ_CANVAS_W);
    // Whole rows compared first: the per-pixel look is only for rows that changed.
    for (size_t row = 0; row < now.size() / w; ++row) {
        if (std::memcmp(&now[row * w], &before[row * w], w * sizeof(uint16_t)) == 0) continue;
        for (size_t i = row * w; i < (row + 1) * w; ++i) {
            if (now[i] == before[i]) continue;
            if (i / n != drawn / n) std::abort();  // the other layer
            // With n = 6144, index 6274 is entry 130 of the foreground, which is x 2, y 2.
            const auto x = static_cast<int32_t>((i % n) % w);
            const auto y = static_cast<int32_t>((i % n) / w);
            if (x < pending.x0 || x > pending.x1 || y < pending.y0 || y > pending.y1) std::abort();
            if (x < x0 || x > x1 || y < y0 || y > y1) std::abort();
        }
    }
}
