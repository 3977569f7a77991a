// Reading payload fields (little-endian, bounds checked by the callers' length tests) and
// writing live values the way every receive handler does.
#pragma once

#include <cstdint>
#include <cstring>

#include "live/live.h"
#include "n2k/mq2k.h"

inline uint16_t rx_u16(const uint8_t* d, int at) {
    return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}
inline int16_t rx_s16(const uint8_t* d, int at) {
    return static_cast<int16_t>(rx_u16(d, at));
}
inline uint32_t rx_u32(const uint8_t* d, int at) {
    return static_cast<uint32_t>(d[at]) | (static_cast<uint32_t>(d[at + 1]) << 8) |
           (static_cast<uint32_t>(d[at + 2]) << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

// A proprietary header naming manufacturer mfr in the marine industry group; the reserved bits
// 11..12 do not matter.
inline bool rx_header_is(const Mq2kMessage* m, uint16_t mfr) {
    if (m->length < 2) return false;
    const uint16_t v = rx_u16(m->data, 0);
    return (v & 0x07FF) == mfr && (v >> 13) == 4;
}

// Values of the standard PGNs carry status 2, those of proprietary PGNs status 0.
inline void rx_put_standard(int32_t id, int32_t instance, float value) {
    live_set(id, instance, &value, LIVE_TYPE_FLOAT, LIVE_STATUS_STANDARD);
}
inline void rx_put_proprietary(int32_t id, int32_t instance, float value) {
    live_set(id, instance, &value, LIVE_TYPE_FLOAT, LIVE_STATUS_PROPRIETARY);
}
inline void rx_put_source(int32_t id, int32_t instance, uint8_t address) {
    const int32_t v = address;
    live_set(id, instance, &v, LIVE_TYPE_SIGNED, LIVE_STATUS_PROPRIETARY);
}

// The values a message writes, gathered and stored together: one hold of the store's mutex and
// one reading of the clock for the message, and a reader sees all of them or none.
struct RxValues {
    static constexpr int32_t kCapacity = 8;
    LiveWrite writes[kCapacity];
    int32_t count = 0;

    void put(int32_t id, int32_t instance, uint32_t bits, int32_t type, int32_t status) {
        if (count < kCapacity) writes[count++] = {id, instance, bits, type, status};
    }
    void standard(int32_t id, int32_t instance, float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        put(id, instance, bits, LIVE_TYPE_FLOAT, LIVE_STATUS_STANDARD);
    }
    void proprietary(int32_t id, int32_t instance, float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        put(id, instance, bits, LIVE_TYPE_FLOAT, LIVE_STATUS_PROPRIETARY);
    }
    void source(int32_t id, int32_t instance, uint8_t address) {
        put(id, instance, address, LIVE_TYPE_SIGNED, LIVE_STATUS_PROPRIETARY);
    }
    // Writes what was put, in order, and starts again.
    void store() {
        live_set_many(writes, count);
        count = 0;
    }
};
