#include "n2k/mq2k_claim.h"

#include "n2k/mq2k_id.h"

namespace {

// The signed difference survives the 32-bit wrap: now 5 against 0xFFFFFFFB gives 10, so due. It
// holds for times less than 2^31 ms apart.
bool due(uint32_t now_ms, uint32_t at_ms) {
    return static_cast<int32_t>(now_ms - at_ms) >= 0;
}

uint32_t next_random(Mq2kAddressClaim* c) {
    // xorshift32: enough to keep two identical nodes from answering in step.
    uint32_t x = c->random != 0 ? c->random : 0x9E3779B9u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c->random = x;
    return x;
}

uint32_t random_delay(Mq2kAddressClaim* c) {
    return next_random(c) % (MQ2K_CLAIM_MAX_DELAY_MS + 1);
}

void send_claim(Mq2kAddressClaim* c, const Mq2kClaimIo& io, uint32_t now_ms) {
    c->delayed = false;
    io.send(io.context, c->address, MQ2K_ADDRESS_GLOBAL, c->name);
    // The hold counts from the actual sending, so a delayed claim gets its full 250 ms. A
    // cannot-claim message starts no hold.
    if (c->state == Mq2kClaimState::claiming) c->claimed_ms = now_ms;
}

// A NAME holds one address at a time, so its old entry must go before a new one is recorded, or
// that address would look taken.
void forget_name(Mq2kAddressClaim* c, uint64_t name) {
    for (int a = 0; a < 254; ++a) {
        if (c->known[a] && c->holder[a] == name) c->known[a] = false;
    }
}

// An address for a node that lost its own: first one nobody holds, then one held by a NAME
// that ours beats. MQ2K_ADDRESS_NULL when there is none.
uint8_t pick_address(const Mq2kAddressClaim* c) {
    const int span = MQ2K_ADDRESS_MAX + 1;
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 1; k < span; ++k) {
            const int a =
                (c->address <= MQ2K_ADDRESS_MAX ? c->address + k : c->preferred + k) % span;
            if (!c->known[a]) {
                if (pass == 0) return static_cast<uint8_t>(a);
            } else if (pass == 1 && c->holder[a] > c->name) {
                return static_cast<uint8_t>(a);
            }
        }
    }
    return MQ2K_ADDRESS_NULL;
}

void move_on(Mq2kAddressClaim* c, const Mq2kClaimIo& io, uint32_t now_ms) {
    c->lost++;
    const uint8_t next = pick_address(c);
    c->address = next;
    if (next == MQ2K_ADDRESS_NULL) {
        c->state = Mq2kClaimState::cannot_claim;
        send_claim(c, io, now_ms);
        return;
    }
    c->state = Mq2kClaimState::claiming;
    c->claimed_ms = now_ms;
    send_claim(c, io, now_ms);
}

}  // namespace

// Byte 0 is the least significant: 01 02 followed by zeros reads as 0x0201.
uint64_t mq2k_name_read(const uint8_t b[8]) {
    uint64_t name = 0;
    for (int i = 7; i >= 0; --i)
        name = (name << 8) | b[i];
    return name;
}

void mq2k_name_write(uint64_t name, uint8_t out[8]) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(name >> (8 * i));
}

void mq2k_claim_init(Mq2kAddressClaim* c, uint32_t seed) {
    *c = Mq2kAddressClaim{};
    c->address = MQ2K_ADDRESS_NULL;
    c->random = seed;
}

void mq2k_claim_start(Mq2kAddressClaim* c, const Mq2kClaimIo& io, uint64_t name, uint8_t preferred,
                      uint32_t now_ms) {
    c->name = name;
    c->preferred = preferred > MQ2K_ADDRESS_MAX ? 0 : preferred;
    c->address = c->preferred;
    c->state = Mq2kClaimState::claiming;
    send_claim(c, io, now_ms);
}

void mq2k_claim_renew(Mq2kAddressClaim* c, const Mq2kClaimIo& io, uint32_t now_ms) {
    if (c->state == Mq2kClaimState::idle) return;
    if (c->state == Mq2kClaimState::cannot_claim) {
        // Addresses may have come free while we were away.
        c->address = c->preferred;
    }
    c->state = Mq2kClaimState::claiming;
    send_claim(c, io, now_ms);
}

void mq2k_claim_on_claim(Mq2kAddressClaim* c, const Mq2kClaimIo& io, uint8_t source, uint64_t name,
                         uint32_t now_ms) {
    if (source > MQ2K_ADDRESS_NULL) return;
    // A claim with our own NAME is one we sent, heard again: frames still on their way when
    // the port was reopened arrive on the new socket. It holds nothing and contests nothing.
    if (name == c->name && c->state != Mq2kClaimState::idle) return;
    forget_name(c, name);
    if (source == MQ2K_ADDRESS_NULL) return;  // that node could not claim: it holds nothing
    c->known[source] = true;
    c->holder[source] = name;
    const bool ours = c->state == Mq2kClaimState::claiming || c->state == Mq2kClaimState::claimed;
    if (!ours || source != c->address) return;
    if (c->name < name) {
        // We keep the address: say so, and the other node moves.
        io.send(io.context, c->address, MQ2K_ADDRESS_GLOBAL, c->name);
        return;
    }
    move_on(c, io, now_ms);
}

void mq2k_claim_on_request(Mq2kAddressClaim* c, const Mq2kClaimIo& io, uint8_t, uint32_t now_ms) {
    switch (c->state) {
        case Mq2kClaimState::claiming:
        case Mq2kClaimState::claimed:
            io.send(io.context, c->address, MQ2K_ADDRESS_GLOBAL, c->name);
            break;
        case Mq2kClaimState::cannot_claim:
            // Further requests don't push back a delay already running.
            if (!c->delayed) {
                c->delayed = true;
                c->delayed_ms = now_ms + random_delay(c);
            }
            break;
        case Mq2kClaimState::idle:
            break;
    }
}

uint32_t mq2k_claim_service(Mq2kAddressClaim* c, const Mq2kClaimIo& io, uint32_t now_ms,
                            uint32_t max_wait_ms) {
    // Checked before the hold, which must not end while the claim is still unsent.
    if (c->delayed) {
        if (due(now_ms, c->delayed_ms)) {
            send_claim(c, io, now_ms);
        } else {
            const uint32_t left = c->delayed_ms - now_ms;
            return left < max_wait_ms ? left : max_wait_ms;
        }
    }
    if (c->state == Mq2kClaimState::claiming) {
        // Claimed at 1000: at 1100 with a maximum wait of 50 it returns 50, and at 1250 the hold
        // ends.
        const uint32_t end = c->claimed_ms + MQ2K_CLAIM_HOLD_MS;
        if (due(now_ms, end)) {
            c->state = Mq2kClaimState::claimed;
        } else {
            const uint32_t left = end - now_ms;
            return left < max_wait_ms ? left : max_wait_ms;
        }
    }
    return max_wait_ms;
}

bool mq2k_claim_online(const Mq2kAddressClaim* c) {
    return c->state == Mq2kClaimState::claimed;
}
