// Any bytes from the board's line, through the sentence framing and the reply handling: no
// crash, no access outside the state block, and a report that is not taken in whole leaves the
// published values as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "io/ioboard_state.h"

namespace {

struct Published {
    float input_public[IOBOARD_INPUTS];
    float battery;
    float voltage[8];
    float period_value;
    float frequency;
    uint32_t replies;
};

Published published(const IoboardValues& v) {
    Published p;
    std::memcpy(p.input_public, v.input_public, sizeof p.input_public);
    p.battery = v.battery;
    std::memcpy(p.voltage, v.voltage, sizeof p.voltage);
    p.period_value = v.period_value;
    p.frequency = v.frequency;
    p.replies = v.replies;
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The state block on the heap, exactly its size, so that AddressSanitizer sees any write
    // past it.
    auto s = std::make_unique<IoboardState>();
    IoboardValues& v = s->v;
    // The first byte picks the board and the wanted configuration.
    v.hardware_version = static_cast<uint8_t>(data[0] % 3);
    v.product_id = (data[0] & 0x04) != 0 ? 256 : 0;
    v.mode = (data[0] >> 3) & 3;
    v.resistive_mask = (data[0] & 0x20) != 0 ? 0x3FFF : 0;
    v.range_mask = (data[0] & 0x40) != 0 ? 0x2AAA : 0;
    v.link_state = 1;
    v.banks_sent = 1;
    for (float& f : v.ref_filter)
        f = 0.5f;
    for (float& f : v.input_filter)
        f = 0.5f;

    auto handle = [&](const char* sentence) {
        const Published before = published(v);
        if (ioboard_handle_reply(*s, sentence)) return;
        const Published after = published(v);
        if (std::memcmp(&before, &after, sizeof before) != 0) std::abort();
    };
    if ((data[0] & 0x80) == 0) {
        for (size_t i = 1; i < size; ++i) {
            if (ioboard_framer_feed(&s->framer, data[i])) handle(s->framer.text);
        }
        return 0;
    }
    // Past the checksum: every carriage-return-ended piece goes straight to the reply
    // handling, so that the fuzzer need not find valid sums to reach the parsers.
    char text[1024];
    size_t n = 0;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == '\r' || n == sizeof text - 1) {
            text[n] = '\0';
            handle(text);
            n = 0;
        } else {
            text[n++] = static_cast<char>(data[i]);
        }
    }
    return 0;
}
