/*
 * Builds repeatable firmware images in memory, seals them with a checksum and writes them to disk.
 * The trailer's version and length go in before the seal, which takes the number of bytes to sum
 * from the image itself. The same version and code size give the same bytes.
 */
#include "sim/board/ioboard_firmware_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/ioboard_protocol.h"

namespace {

constexpr size_t kTableBytes = IOBOARD_TABLE_BYTES;
static_assert(IOBOARD_MAX_CODE_BYTES + kTableBytes == IOBOARD_TRAILER_VERSION);

void make_parents(const std::string& path) {
    // The search starts at 1 to pass over a leading slash: /a/b/c.bin makes /a, then /a/b.
    // Failures are ignored, as a folder may exist already; a missing one shows when the file is
    // opened.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        mkdir(path.substr(0, pos).c_str(), 0755);
}

}  // namespace

void ioboard_firmware_seal(std::vector<uint8_t>* image) {
    uint8_t* d = image->data();
    const uint16_t sum = ioboard_image_checksum(d, ioboard_image_length(d));
    d[IOBOARD_TRAILER_SUM_HIGH] = static_cast<uint8_t>(sum >> 8);
    d[IOBOARD_TRAILER_SUM_LOW] = static_cast<uint8_t>(sum & 0xFF);
}

std::vector<uint8_t> ioboard_firmware_image(int version, size_t code_bytes) {
    std::vector<uint8_t> image(IOBOARD_IMAGE_SIZE, 0xFF);
    // Keeps room for the table below the trailer: at most 0x7DFB - 256 = 31995 code bytes.
    const size_t code_end = std::min(code_bytes, IOBOARD_TRAILER_VERSION - kTableBytes);
    uint32_t seed = 0x2545F491u ^ static_cast<uint32_t>(version);
    for (size_t i = 0; i < code_end; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        image[i] = static_cast<uint8_t>(seed >> 24);
    }
    for (size_t i = 0; i < kTableBytes && code_end + i < IOBOARD_TRAILER_VERSION; ++i)
        image[code_end + i] = static_cast<uint8_t>(i);
    image[IOBOARD_TRAILER_VERSION] = static_cast<uint8_t>(version);
    image[IOBOARD_TRAILER_LENGTH] = static_cast<uint8_t>(IOBOARD_TRAILER_VERSION >> 8);
    image[IOBOARD_TRAILER_LENGTH + 1] = static_cast<uint8_t>(IOBOARD_TRAILER_VERSION & 0xFF);
    ioboard_firmware_seal(&image);
    return image;
}

bool ioboard_firmware_write(const std::string& path, int version, size_t code_bytes) {
    const std::vector<uint8_t> image = ioboard_firmware_image(version, code_bytes);
    make_parents(path);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "helmsim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    return std::fclose(f) == 0 && ok;
}

size_t ioboard_firmware_programmed_bytes(const std::vector<uint8_t>& image) {
    size_t n = 0;
    // An erased cell already reads 0xFF, so such a byte needs no program command.
    for (uint32_t a = IOBOARD_FLASH_BASE; a <= IOBOARD_FLASH_END; ++a)
        n += image[a - IOBOARD_FLASH_BASE] != 0xFF ? 1 : 0;
    return n;
}
