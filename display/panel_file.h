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

#include <bit>
#include <cstdint>
#include <cstring>

// Both sides use the fields and pixels in place.
static_assert(std::endian::native == std::endian::little, "the panel file is little-endian");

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

// Largest virtual screen side a panel file may declare; keeps every size computation far from
// overflow on a 32-bit board.
constexpr uint32_t PANEL_FILE_MAX_SIDE = 8192;

// Bytes of pixel memory the header declares (line_length x yres_virtual).
inline uint64_t panel_file_pixel_bytes(const PanelFileHeader& h) {
    return static_cast<uint64_t>(h.line_length) * h.yres_virtual;
}

// True when the header is one this format describes and a file of file_size bytes holds all the
// pixel memory it declares: a reader that checked this never touches memory outside the file.
inline bool panel_file_header_ok(const PanelFileHeader& h, uint64_t file_size) {
    if (std::memcmp(h.magic, PANEL_FILE_MAGIC, sizeof h.magic) != 0) return false;
    if (h.pixels_offset != PANEL_FILE_PIXELS_OFFSET || h.bits_per_pixel != 16) return false;
    if (h.xres == 0 || h.yres == 0 || h.xres > h.xres_virtual || h.yres > h.yres_virtual) {
        return false;
    }
    if (h.xres_virtual > PANEL_FILE_MAX_SIDE || h.yres_virtual > PANEL_FILE_MAX_SIDE) return false;
    if (h.line_length < h.xres_virtual * 2u || h.line_length > PANEL_FILE_MAX_SIDE * 2u) {
        return false;
    }
    return file_size >= PANEL_FILE_PIXELS_OFFSET + panel_file_pixel_bytes(h);
}
