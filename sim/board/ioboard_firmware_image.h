// Firmware images for the I/O board, for tests and the simulated root's /app/bin: a code part
// of pseudo-random bytes (as compiled code, with the odd 0xFF), a constant table, erased space,
// and a correct trailer (version, checksum, and the length it covers: everything before the
// trailer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t IOBOARD_TYPICAL_CODE_BYTES = 6144;
// The most code an image holds: the constant table and the trailer follow it.
constexpr size_t IOBOARD_TABLE_BYTES = 256;
constexpr size_t IOBOARD_MAX_CODE_BYTES = 0x7DFB - IOBOARD_TABLE_BYTES;
// The version a simulated root carries.
constexpr int IOBOARD_SIM_FIRMWARE_VERSION = 12;

std::vector<uint8_t> ioboard_firmware_image(int version,
                                            size_t code_bytes = IOBOARD_TYPICAL_CODE_BYTES);
// Writes the image file (parent folders created); false with a message on standard error.
bool ioboard_firmware_write(const std::string& path, int version,
                            size_t code_bytes = IOBOARD_TYPICAL_CODE_BYTES);
// Stores the checksum of the first length bytes in the trailer.
void ioboard_firmware_seal(std::vector<uint8_t>* image);
// How many program commands an update of the image sends.
size_t ioboard_firmware_programmed_bytes(const std::vector<uint8_t>& image);
