// Any sequence of frames through the display's receive path: claims, requests, fast packets,
// transport sessions, group functions and every handler. Each frame is 1 byte of time step, 4
// of identifier, 1 of length (any value), then its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "n2k/mq2k.h"
#include "n2k/n2k.h"
#include "tests/n2k/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Mq2kStack* s = fuzz_display_stack();
    static uint32_t now = 1000;
    // The instance lives on from input to input: one that won the display's address from it
    // would leave every later input addressed to 128 speaking to nobody.
    if (mq2k_address(s) != 128) mq2k_set_name(s, n2k_build_name(), 128);
    size_t at = 0;
    while (at + 6 <= size) {
        now += data[at];
        CanFrame f{};
        uint32_t id;
        std::memcpy(&id, data + at + 1, 4);
        f.id = id & 0x1FFFFFFF;
        f.extended = (id & 0x80000000u) != 0 || (id & 0x40000000u) == 0 ? 1 : 0;
        f.remote = (id & 0x20000000u) != 0 && (id & 0x40000000u) != 0 ? 1 : 0;
        const uint8_t length = data[at + 5] % 9;
        at += 6;
        const size_t take = size - at < length ? size - at : length;
        f.length = static_cast<uint8_t>(take);
        std::memcpy(f.data, data + at, take);
        at += take;
        mq2k_input_frame(s, f, now);
        if ((data[at - 1] & 0x0F) == 0) mq2k_step(s, now);
    }
    mq2k_step(s, now);
    return 0;
}
