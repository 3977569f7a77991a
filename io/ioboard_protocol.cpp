/*
 * Builds and checks the text sentences exchanged with the board, and computes the checksum and
 * reads the length of a firmware image. Framing appends '*', two hex digits and CR to a body; the
 * framer collects received bytes from '$' to CR and has valid_sentence recompute the sum. Both
 * directions sum everything up to and including '*', so they must change together. Progress
 * between bytes lives in the caller's SentenceFramer, which needs a reset before stale input is
 * abandoned.
 */
#include "io/ioboard_protocol.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool valid_sentence(const char* text, int length) {
    // Five characters are '$', one letter, '*' and two digits; checking the length first keeps
    // text[length - 3] inside the text.
    if (length < 5 || text[0] != '$' || text[length - 3] != '*') return false;
    uint32_t sum = 0;
    if (!ioboard_parse_hex(text + length - 2, 2, &sum)) return false;
    return sum == ioboard_sentence_sum(text, static_cast<size_t>(length - 2));
}

}  // namespace

uint16_t ioboard_image_checksum(const uint8_t* image, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += image[i];
    return static_cast<uint16_t>(sum);
}

uint16_t ioboard_image_length(const uint8_t* image) {
    // High byte first: 0x12 then 0x34 gives 0x1234, 4660 bytes.
    return static_cast<uint16_t>(image[IOBOARD_TRAILER_LENGTH] << 8 |
                                 image[IOBOARD_TRAILER_LENGTH + 1]);
}

uint8_t ioboard_sentence_sum(const char* text, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += static_cast<uint8_t>(text[i]);
    return static_cast<uint8_t>(sum);
}

size_t ioboard_sentence_frame(char* out, size_t capacity, const char* body) {
    const size_t n = std::strlen(body);
    if (n + 5 > capacity) return 0;  // "*", two digits, CR and the terminating zero
    std::memcpy(out, body, n);
    out[n] = '*';
    const uint8_t sum = ioboard_sentence_sum(out, n + 1);
    out[n + 1] = kHexDigits[sum >> 4];
    out[n + 2] = kHexDigits[sum & 0x0F];
    out[n + 3] = '\r';
    out[n + 4] = '\0';
    return n + 4;
}

bool ioboard_parse_hex(const char* text, int digits, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hex_value(text[i]);
        if (d < 0) return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *value = v;
    return true;
}

void ioboard_framer_reset(SentenceFramer* framer) {
    framer->fill = 0;
    framer->open = false;
}

bool ioboard_framer_feed(SentenceFramer* f, uint8_t byte) {
    switch (byte) {
        case '$':
            // Starts over even inside an open sentence, so a truncated one does not spoil its
            // successor.
            f->text[0] = '$';
            f->fill = 1;
            f->open = true;
            return false;
        case 0:
            f->open = false;
            return false;
        case '\r':
            if (!f->open) return false;
            f->open = false;
            f->text[f->fill] = '\0';
            return valid_sentence(f->text, f->fill);
        default:
            if (!f->open) return false;
            // fill can reach IOBOARD_SENTENCE_MAX + 1, and CR then writes the zero at that index,
            // so text needs IOBOARD_SENTENCE_MAX + 2 bytes.
            if (f->fill <= IOBOARD_SENTENCE_MAX) {
                f->text[f->fill++] = static_cast<char>(byte);
                return false;
            }
            std::printf("I/O Board: Sentence buffer overrun!\n");
            f->open = false;
            return false;
    }
}
