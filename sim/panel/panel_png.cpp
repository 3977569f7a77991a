/*
 * Writes a panel picture as a PNG file through libpng. Each RGB565 row is widened to three bytes a
 * pixel in one reused buffer and handed to the encoder before the next is converted.
 */
#include "sim/panel/panel_png.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace {

// Bit replication keeps full white white and spreads the levels evenly over 0..255.
void expand_rgb565(uint16_t c, uint8_t* rgb) {
    const unsigned r = (c >> 11) & 0x1F;
    const unsigned g = (c >> 5) & 0x3F;
    const unsigned b = c & 0x1F;
    // The top bits fill the low ones: a 5-bit 16 gives 128 | 4 = 132, a 6-bit green 32 gives 128 |
    // 2 = 130.
    rgb[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
    rgb[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
    rgb[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
}

}  // namespace

bool panel_png_write(const char* path, const PanelPicture& pic) {
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> row(static_cast<size_t>(pic.width) * 3);
    bool ok = false;
    // libpng reports its errors by longjmp; nothing with a destructor is created below this.
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, out);
        png_set_IHDR(png, info, pic.width, pic.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < pic.height; ++y) {
            for (uint32_t x = 0; x < pic.width; ++x) {
                expand_rgb565(pic.pixels[static_cast<size_t>(y) * pic.width + x], &row[x * 3]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        // Reached only after the last libpng call that can jump back, so an error at any row
        // leaves ok false.
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // fclose comes first in the test so that the file is closed after an error too; data that
    // fails to flush here also counts as a failure.
    return std::fclose(out) == 0 && ok;
}
