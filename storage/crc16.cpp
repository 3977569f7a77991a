#include "storage/crc16.h"

#include <array>

namespace {

// Entry i: the CRC register after shifting i << 8 through eight steps. Built at compile time,
// so that no thread ever sees a half-built table.
constexpr std::array<uint16_t, 256> kTable = [] {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t reg = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000) != 0 ? (reg << 1) ^ 0x1021 : reg << 1;
        table[i] = static_cast<uint16_t>(reg);
    }
    return table;
}();

}  // namespace

uint16_t crc16_xmodem(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ bytes[i]) & 0xFF]);
    }
    return crc;
}
