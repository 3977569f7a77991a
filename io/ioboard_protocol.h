// The I/O board's sentence protocol and firmware layout, shared by the display's link and the
// simulated board, so that both ends agree by construction.
//
// A sentence is "$", printable text, "*", two hexadecimal digits of the 8-bit sum of every
// character from "$" through "*", and a carriage return.
#pragma once

#include <cstddef>
#include <cstdint>

// The bootloader restarts into bootloader mode only for "$Z,<guard>" with this word in four
// lower-case hex digits, so that line noise or a stray "Z" cannot stop a running application.
constexpr uint16_t IOBOARD_BOOT_GUARD = 0xB007;

// Firmware image: offset 0 is board flash address 0x7C00.
constexpr size_t IOBOARD_IMAGE_SIZE = 0x8400;
constexpr uint32_t IOBOARD_FLASH_BASE = 0x7C00;
constexpr uint32_t IOBOARD_FLASH_END = 0xF9FF;  // last programmed address, trailer included
constexpr uint32_t IOBOARD_SECTOR_SIZE = 0x300;
constexpr uint32_t IOBOARD_FIRST_ERASED_SECTOR = 0xF700;  // erased downwards to the base
constexpr size_t IOBOARD_TRAILER_VERSION = 0x7DFB;
constexpr size_t IOBOARD_TRAILER_SUM_HIGH = 0x7DFC;
constexpr size_t IOBOARD_TRAILER_SUM_LOW = 0x7DFD;
constexpr size_t IOBOARD_TRAILER_LENGTH = 0x7DFE;  // 16 bits, big-endian
constexpr uint8_t IOBOARD_NO_APPLICATION = 0xFF;

// Receive-side sentence limit: characters after the "$" that one sentence may hold.
constexpr int IOBOARD_SENTENCE_MAX = 1021;

// Sum of the bytes at offsets 0..length-1 modulo 65536.
uint16_t ioboard_image_checksum(const uint8_t* image, size_t length);
// The trailer's checksum length field.
uint16_t ioboard_image_length(const uint8_t* image);

// The 8-bit sentence checksum over text[0..length-1].
uint8_t ioboard_sentence_sum(const char* text, size_t length);
// Writes "<body>*HH\r" into out; body starts with "$". Returns the length without the
// terminating zero, or 0 when it does not fit.
size_t ioboard_sentence_frame(char* out, size_t capacity, const char* body);
// Parses digits hexadecimal characters (either case) at text; false on any other character.
bool ioboard_parse_hex(const char* text, int digits, uint32_t* value);

// Assembles received bytes into sentences: "$" starts one (an open one is dropped), a zero byte
// drops the open one, a carriage return closes and validates it, other bytes are ignored
// outside a sentence. A sentence of more than IOBOARD_SENTENCE_MAX characters after the "$" is
// dropped with "I/O Board: Sentence buffer overrun!".
struct SentenceFramer {
    char text[1024];  // the last valid sentence, zero-terminated, ending in "*HH"
    int fill = 0;     // characters in text, "$" included
    bool open = false;
};

// True when byte completed a valid sentence (text and fill hold it).
bool ioboard_framer_feed(SentenceFramer* framer, uint8_t byte);
void ioboard_framer_reset(SentenceFramer* framer);
