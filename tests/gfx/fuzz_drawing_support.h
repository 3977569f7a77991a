// What the drawing fuzz targets share: a small canvas with both layers painted, and the check
// that a drawing changed pixels only where the object's pending rectangle says it drew.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t FUZZ_CANVAS_W = 64;
constexpr int32_t FUZZ_CANVAS_H = 48;
constexpr int32_t FUZZ_OBJECT = 7;

// A fresh canvas: a background pattern, a foreground that is transparent but for one block.
void fuzz_canvas_reset();
// Both layers, background then foreground, W x 2H each.
std::vector<uint16_t> fuzz_layers();
// Aborts when a pixel differs between before and now outside the object's pending rectangle or
// outside `limit` (inclusive, layer coordinates), or on the layer that was not drawn on.
void fuzz_check_drawn(const std::vector<uint16_t>& before, int32_t layer, int32_t x0, int32_t y0,
                      int32_t x1, int32_t y1);
