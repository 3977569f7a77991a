// The simulated panel: a regular file at dev/fb0 below a device root stands in for the
// framebuffer device. helmdisplay maps it and emulates the three framebuffer requests it makes;
// helmsim and the tests read the picture from it. This header is the one description of the
// file, shared by both sides.
//
// Layout (all fields little-endian u32, as on the board):
//   offset 0     PanelFileHeader
//   offset 4096  pixel memory of the virtual screen, xres_virtual x yres_virtual RGB565
//                pixels, row after row, line_length bytes per row
// The virtual screen is three panels high, as the display's triple buffering needs.
// FBIOPAN_DISPLAY stores xoffset and yoffset and adds one to frames; FBIO_WAITFORVSYNC sleeps
// to the next 1/60 s boundary of the monotonic clock. The visible panel is the xres x yres
// window at (xoffset, yoffset).
#pragma once

#include <cstdint>

constexpr char PANEL_FILE_MAGIC[8] = {'H', 'D', 'P', 'A', 'N', 'E', 'L', '1'};
constexpr uint32_t PANEL_FILE_PIXELS_OFFSET = 4096;  // page aligned, so the pixels map directly
constexpr uint32_t PANEL_FILE_BUFFERS = 3;
constexpr uint32_t PANEL_FILE_REFRESH_HZ = 60;

struct PanelFileHeader {
    char magic[8];
    uint32_t pixels_offset;  // PANEL_FILE_PIXELS_OFFSET
    uint32_t xres;
    uint32_t yres;
    uint32_t xres_virtual;
    uint32_t yres_virtual;
    uint32_t bits_per_pixel;  // 16
    uint32_t line_length;     // bytes per row of the virtual screen
    uint32_t xoffset;         // pan offset, written by FBIOPAN_DISPLAY
    uint32_t yoffset;
    uint32_t frames;  // presented frames: one per FBIOPAN_DISPLAY
    uint32_t refresh_hz;
    uint32_t reserved[3];
};
static_assert(sizeof(PanelFileHeader) == 64);
