#include "n2k/mq2k_fast_packet.h"

#include <cstring>

namespace {

// A message times out once its latest frame is more than the time-out old.
uint32_t deadline(const Mq2kFastPacketSlot& s) {
    return s.last_ms + MQ2K_FAST_PACKET_TIMEOUT_MS + 1;
}

void release(Mq2kFastPacketTable* t, Mq2kFastPacketSlot* s) {
    s->used = false;
    t->in_use--;
}

// Slots are taken from the first free one, so those in use sit mostly at the front: a walk
// ends when it has met all of them.
Mq2kFastPacketSlot* find(Mq2kFastPacketTable* t, uint8_t source, uint32_t pgn) {
    uint16_t seen = 0;
    for (uint16_t i = 0; i < t->count && seen < t->in_use; ++i) {
        Mq2kFastPacketSlot& s = t->slots[i];
        if (!s.used) continue;
        ++seen;
        if (s.source == source && s.pgn == pgn) return &s;
    }
    return nullptr;
}

// The slot for a new message of source: its own least recently fed one when it holds its
// share already; else a free slot; else the least recently fed message that has only its first
// frame, so that messages under way survive a burst of beginnings; else the least recently fed.
Mq2kFastPacketSlot* claim_slot(Mq2kFastPacketTable* t, uint8_t source) {
    Mq2kFastPacketSlot* free_slot = nullptr;
    Mq2kFastPacketSlot* own = nullptr;        // the sender's least recently fed
    Mq2kFastPacketSlot* beginning = nullptr;  // least recently fed with only a first frame
    Mq2kFastPacketSlot* any = nullptr;        // least recently fed of all
    uint16_t held = 0;
    uint16_t seen = 0;
    auto older = [t](const Mq2kFastPacketSlot& s, const Mq2kFastPacketSlot* than) {
        return than == nullptr || t->frames - s.last_use > t->frames - than->last_use;
    };
    for (uint16_t i = 0; i < t->count && (seen < t->in_use || free_slot == nullptr); ++i) {
        Mq2kFastPacketSlot& s = t->slots[i];
        if (!s.used) {
            if (free_slot == nullptr) free_slot = &s;
            continue;
        }
        ++seen;
        if (s.source == source) {
            ++held;
            if (older(s, own)) own = &s;
        }
        if (s.next_frame == 1 && older(s, beginning)) beginning = &s;
        if (older(s, any)) any = &s;
    }
    Mq2kFastPacketSlot* slot = held >= MQ2K_FAST_PACKET_PER_SOURCE ? own
                               : free_slot != nullptr              ? free_slot
                               : beginning != nullptr              ? beginning
                                                                   : any;
    if (slot != nullptr && slot->used) t->dropped++;
    return slot;
}

}  // namespace

bool mq2k_fp_receive(Mq2kFastPacketTable* t, uint8_t source, uint32_t pgn, const uint8_t* frame,
                     uint8_t frame_length, uint32_t now_ms, Mq2kFastPacketDone* out) {
    if (frame_length == 0) return false;
    t->frames++;
    const uint8_t sequence = frame[0] >> 5;
    const uint8_t index = frame[0] & 0x1F;
    Mq2kFastPacketSlot* s = find(t, source, pgn);
    if (index == 0) {
        if (s != nullptr) {
            // A new message replaces the unfinished one of the same sender and PGN.
            release(t, s);
            t->dropped++;
        }
        if (frame_length < 2 || frame[1] > MQ2K_FAST_PACKET_MAX) {
            t->dropped++;
            return false;
        }
        const uint16_t length = frame[1];
        const uint16_t here = static_cast<uint16_t>(frame_length - 2);
        const uint16_t take = here < length ? here : length;
        if (take < length && take < 6) {
            t->dropped++;  // a short first frame of a message that continues
            return false;
        }
        s = claim_slot(t, source);
        if (s == nullptr) {
            t->dropped++;
            return false;
        }
        if (!s->used) {
            // The first message of an empty table sets the expiry's schedule; later ones time
            // out after those already under way.
            if (t->in_use == 0) t->expiry_ms = now_ms + MQ2K_FAST_PACKET_TIMEOUT_MS + 1;
            t->in_use++;
        }
        s->used = true;
        s->source = source;
        s->pgn = pgn;
        s->sequence = sequence;
        s->next_frame = 1;
        s->length = length;
        s->received = take;
        s->last_ms = now_ms;
        s->last_use = t->frames;
        std::memcpy(s->data, frame + 2, take);
    } else {
        if (s == nullptr) {
            t->orphans++;
            return false;
        }
        if (s->sequence != sequence || s->next_frame != index) {
            release(t, s);
            t->dropped++;
            return false;
        }
        const uint16_t remaining = static_cast<uint16_t>(s->length - s->received);
        const uint16_t here = static_cast<uint16_t>(frame_length - 1);
        if (here < 7 && here < remaining) {
            release(t, s);  // a short frame in the middle of a message
            t->dropped++;
            return false;
        }
        const uint16_t take = here < remaining ? here : remaining;
        std::memcpy(s->data + s->received, frame + 1, take);
        s->received = static_cast<uint16_t>(s->received + take);
        s->next_frame++;
        s->last_ms = now_ms;
        s->last_use = t->frames;
    }
    if (s->received < s->length) return false;
    release(t, s);
    out->data = s->data;
    out->length = s->length;
    return true;
}

void mq2k_fp_expire(Mq2kFastPacketTable* t, uint32_t now_ms) {
    // Every message in use times out no earlier than expiry_ms: a frame only moves its message's
    // time-out later, and a new message times out after all the others.
    if (t->in_use == 0 || static_cast<int32_t>(now_ms - t->expiry_ms) < 0) return;
    uint32_t next = now_ms + MQ2K_FAST_PACKET_TIMEOUT_MS + 1;
    uint16_t seen = 0;
    const uint16_t in_use = t->in_use;
    for (uint16_t i = 0; i < t->count && seen < in_use; ++i) {
        Mq2kFastPacketSlot& s = t->slots[i];
        if (!s.used) continue;
        ++seen;
        if (now_ms - s.last_ms > MQ2K_FAST_PACKET_TIMEOUT_MS) {
            release(t, &s);
            t->dropped++;
        } else if (static_cast<int32_t>(deadline(s) - next) < 0) {
            next = deadline(s);
        }
    }
    t->expiry_ms = next;
}

uint8_t mq2k_fp_frame_count(size_t length) {
    if (length > MQ2K_FAST_PACKET_MAX) return 0;
    if (length <= 6) return 1;
    return static_cast<uint8_t>(1 + (length - 6 + 6) / 7);
}

void mq2k_fp_frame(const uint8_t* message, size_t length, uint8_t sequence, uint8_t index,
                   uint8_t out[8]) {
    std::memset(out, 0xFF, 8);
    out[0] = static_cast<uint8_t>(((sequence & 0x07) << 5) | (index & 0x1F));
    size_t offset;
    size_t room;
    uint8_t* dst;
    if (index == 0) {
        out[1] = static_cast<uint8_t>(length);
        offset = 0;
        room = 6;
        dst = out + 2;
    } else {
        offset = 6 + (static_cast<size_t>(index) - 1) * 7;
        room = 7;
        dst = out + 1;
    }
    if (offset >= length) return;
    const size_t take = length - offset < room ? length - offset : room;
    std::memcpy(dst, message + offset, take);
}
