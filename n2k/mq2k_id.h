// The 29-bit identifier of an NMEA 2000 frame: priority, PGN, source and, for PDU1 PGNs
// (PDU format below 240), the destination address.
#pragma once

#include <cstdint>

constexpr uint8_t MQ2K_ADDRESS_GLOBAL = 255;
constexpr uint8_t MQ2K_ADDRESS_NULL = 254;  // "cannot claim"
constexpr uint8_t MQ2K_ADDRESS_MAX = 251;   // highest address a node may claim

struct Mq2kHeader {
    uint8_t priority;
    uint32_t pgn;
    uint8_t source;
    uint8_t destination;  // 255 for PDU2 PGNs
};

// PDU1 PGNs carry a destination in their low byte, which is 0 in the PGN itself.
constexpr bool mq2k_pgn_is_pdu1(uint32_t pgn) {
    return ((pgn >> 8) & 0xFF) < 240;
}

constexpr Mq2kHeader mq2k_id_decode(uint32_t id) {
    const uint8_t pf = static_cast<uint8_t>(id >> 16);
    const uint8_t ps = static_cast<uint8_t>(id >> 8);
    const uint32_t dp = (id >> 24) & 0x03;
    Mq2kHeader h{};
    h.priority = static_cast<uint8_t>((id >> 26) & 0x07);
    h.source = static_cast<uint8_t>(id);
    if (pf < 240) {
        h.pgn = (dp << 16) | (static_cast<uint32_t>(pf) << 8);
        h.destination = ps;
    } else {
        h.pgn = (dp << 16) | (static_cast<uint32_t>(pf) << 8) | ps;
        h.destination = MQ2K_ADDRESS_GLOBAL;
    }
    return h;
}

constexpr uint32_t mq2k_id_encode(const Mq2kHeader& h) {
    uint32_t id = (static_cast<uint32_t>(h.priority & 0x07) << 26) | h.source;
    if (mq2k_pgn_is_pdu1(h.pgn)) {
        id |= ((h.pgn & 0x3FF00u) << 8) | (static_cast<uint32_t>(h.destination) << 8);
    } else {
        id |= (h.pgn & 0x3FFFFu) << 8;
    }
    return id;
}
