// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection, no final XOR; 0x31C3 for
// "123456789"): the checksum of every stored record, the settings record and the EEPROM
// calibration record alike.
#pragma once

#include <cstddef>
#include <cstdint>

// Any thread; an empty message gives 0.
uint16_t crc16_xmodem(const void* data, size_t length);
