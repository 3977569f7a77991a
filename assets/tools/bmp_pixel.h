// How bmpgen turns one rasterised pixel (8-bit RGBA, straight alpha) into a bitmap pixel
// (RGB565, 0xFFFF transparent). The bitmaps carry no alpha channel, so an edge pixel that the
// artwork covers only in part is mixed at build time with the colour the bitmap is drawn on
// (its backdrop); only pixels the artwork leaves clear, or almost clear, become transparent.
// Without the mixing every edge pixel would be either fully drawn or not at all, and curves
// and slanted edges would show steps.
#pragma once

#include <cstdint>

// Below this coverage a pixel counts as clear: rasteriser noise around shapes stays invisible.
constexpr uint8_t BMP_CLEAR_ALPHA = 4;

constexpr uint16_t bmp_to565(unsigned r, unsigned g, unsigned b) {
    return static_cast<uint16_t>(((r * 31 + 127) / 255) << 11 | ((g * 63 + 127) / 255) << 5 |
                                 ((b * 31 + 127) / 255));
}

// keep_white: opaque white becomes 0xFFFE, so that only what the artwork leaves clear is
// transparent; otherwise (gauge grids) white stays 0xFFFF, the cells the grid copies.
constexpr uint16_t bmp_pixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint16_t backdrop,
                             bool keep_white) {
    if (a < BMP_CLEAR_ALPHA) return 0xFFFF;
    // The backdrop's channels back to eight bits by bit replication (white stays 255).
    const unsigned br = (backdrop >> 11) & 0x1F, bg = (backdrop >> 5) & 0x3F, bb = backdrop & 0x1F;
    const unsigned back[3] = {br << 3 | br >> 2, bg << 2 | bg >> 4, bb << 3 | bb >> 2};
    const unsigned front[3] = {r, g, b};
    unsigned mixed[3] = {};
    for (int c = 0; c < 3; ++c)
        mixed[c] = (front[c] * a + back[c] * (255u - a) + 127) / 255;
    const uint16_t v = bmp_to565(mixed[0], mixed[1], mixed[2]);
    return v == 0xFFFF && keep_white ? 0xFFFE : v;
}
