// NMEA 2000 fast packet: messages of up to 223 bytes in up to 32 frames. The first frame holds
// a 3-bit sequence counter and frame counter 0, the message length and 6 bytes; every further
// frame the same sequence counter, the next frame counter and 7 bytes. Unused bytes are 0xFF.
//
// Reassembly is keyed by source and PGN, so that senders may interleave; a sender never
// interleaves two messages of one PGN. A fixed table of slots, no allocation per frame; one
// thread feeds a table.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t MQ2K_FAST_PACKET_MAX = 223;
constexpr uint32_t MQ2K_FAST_PACKET_TIMEOUT_MS = 750;

struct Mq2kFastPacketSlot {
    bool used;
    uint8_t source;
    uint8_t sequence;
    uint8_t next_frame;
    uint32_t pgn;
    uint16_t length;    // announced in the first frame
    uint16_t received;  // bytes so far
    uint32_t last_ms;   // arrival of the latest frame
    uint32_t last_use;  // the table's frame count at the latest frame
    uint8_t data[MQ2K_FAST_PACKET_MAX];
};

struct Mq2kFastPacketTable {
    Mq2kFastPacketSlot* slots;
    uint16_t count;
    // Messages dropped for a broken sequence, a time-out, a bad length or a missing slot;
    // frames that belong to no message.
    uint32_t dropped;
    uint32_t orphans;
    uint32_t frames;  // fed so far; orders the slots by use
    // Slots in use, and a time no slot of them times out before: the walks over the slots stop
    // once they have met every slot in use, and the expiry walks only once something is due.
    uint16_t in_use = 0;
    uint32_t expiry_ms = 0;
};

// A sender holds at most this many unfinished messages; a new one replaces its own oldest, so
// that one node flooding first frames cannot push out the messages of the others.
constexpr uint16_t MQ2K_FAST_PACKET_PER_SOURCE = 8;

// The complete message, when this frame completed one. Its bytes stay valid until the next
// call on the table.
struct Mq2kFastPacketDone {
    const uint8_t* data;
    uint16_t length;
};

// Feeds one frame of a fast-packet PGN. True when it completed a message (out filled).
bool mq2k_fp_receive(Mq2kFastPacketTable* table, uint8_t source, uint32_t pgn, const uint8_t* frame,
                     uint8_t frame_length, uint32_t now_ms, Mq2kFastPacketDone* out);
// Drops the messages whose latest frame is older than the time-out. Cheap when nothing is due,
// so it may run at every wakeup; now_ms never goes back from one call on a table to the next.
void mq2k_fp_expire(Mq2kFastPacketTable* table, uint32_t now_ms);

// Frames a message of length bytes needs (1..32); 0 when it is too long.
uint8_t mq2k_fp_frame_count(size_t length);
// Frame index of a message with the given sequence counter (0..7), padded with 0xFF.
void mq2k_fp_frame(const uint8_t* message, size_t length, uint8_t sequence, uint8_t index,
                   uint8_t out[8]);
