// Address claim as NMEA 2000 uses ISO 11783-5: a node claims an address with its 64-bit NAME
// (PGN 60928) and stays silent for 250 ms; a competing claim for the same address is won by
// the lower NAME, and the loser claims another free address, or the null address 254 ("cannot
// claim") when none is left. The caller serialises the calls (the stack's lock).
#pragma once

#include <cstdint>

constexpr uint32_t MQ2K_PGN_ADDRESS_CLAIM = 60928;
constexpr uint32_t MQ2K_CLAIM_HOLD_MS = 250;
// The pseudo-random delay before a cannot-claim answer: 0..153 ms.
constexpr uint32_t MQ2K_CLAIM_MAX_DELAY_MS = 153;

uint64_t mq2k_name_read(const uint8_t bytes[8]);
void mq2k_name_write(uint64_t name, uint8_t out[8]);

enum class Mq2kClaimState : uint8_t { idle, claiming, claimed, cannot_claim };

struct Mq2kAddressClaim {
    uint64_t name;
    uint8_t preferred;
    uint8_t address;  // the address claimed or being claimed; 254 when none could be
    Mq2kClaimState state;
    uint32_t claimed_ms;  // when our latest claim of this address went out
    bool delayed;         // a claim waits for its pseudo-random delay
    uint32_t delayed_ms;
    uint32_t random;
    // The NAME that holds each address 0..253, as the claims on the bus say.
    bool known[254];
    uint64_t holder[254];
    uint32_t lost;  // contests lost since the start
};

struct Mq2kClaimIo {
    void* context;
    // Sends an address claim from source to dest; false when the frame did not go out.
    bool (*send)(void* context, uint8_t source, uint8_t dest, uint64_t name);
};

void mq2k_claim_init(Mq2kAddressClaim* c, uint32_t seed);
// Claims the preferred address with the NAME (again, when called again).
void mq2k_claim_start(Mq2kAddressClaim* c, const Mq2kClaimIo& io, uint64_t name, uint8_t preferred,
                      uint32_t now_ms);
// Claims the current address again, as after the controller was off the bus.
void mq2k_claim_renew(Mq2kAddressClaim* c, const Mq2kClaimIo& io, uint32_t now_ms);
// A claim seen on the bus.
void mq2k_claim_on_claim(Mq2kAddressClaim* c, const Mq2kClaimIo& io, uint8_t source, uint64_t name,
                         uint32_t now_ms);
// A request for PGN 60928 to dest (255 or our address).
void mq2k_claim_on_request(Mq2kAddressClaim* c, const Mq2kClaimIo& io, uint8_t requester,
                           uint32_t now_ms);
// Ends the hold and sends a delayed claim when due; returns the milliseconds until the next
// thing is due (at most max_wait_ms).
uint32_t mq2k_claim_service(Mq2kAddressClaim* c, const Mq2kClaimIo& io, uint32_t now_ms,
                            uint32_t max_wait_ms);
// True once the address is ours and the hold is over: the node may send.
bool mq2k_claim_online(const Mq2kAddressClaim* c);
