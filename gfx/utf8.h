// UTF-8 decoding for the text drawing: one character at a time, no state across calls.
#pragma once

#include <cstdint>

// Decodes the character at *p and moves *p past it. Returns false at the end of the text (a
// zero byte) and at the first byte that does not start a complete sequence: a stray
// continuation byte, 0xC0, 0xC1, 0xF5..0xFF, or a lead byte without all its continuation
// bytes. Overlong forms and surrogates are not checked.
inline bool gfx_utf8_next(const char** p, uint32_t* character) {
    const auto* s = reinterpret_cast<const uint8_t*>(*p);
    const uint8_t lead = s[0];
    int extra;
    uint32_t c;
    if (lead == 0) return false;
    if (lead < 0x80) {
        extra = 0;
        c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        c = lead & 0x07u;
    } else {
        return false;
    }
    // A zero byte fails the continuation test, so a truncated sequence never reads past it.
    for (int i = 1; i <= extra; ++i) {
        if ((s[i] & 0xC0) != 0x80) return false;
        c = (c << 6) | (s[i] & 0x3Fu);
    }
    *p += 1 + extra;
    *character = c;
    return true;
}
