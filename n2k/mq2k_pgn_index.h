// The PGNs an instance takes, looked up in constant time: every received frame is looked up,
// and most frames of a network are of PGNs the display takes nothing from, which leave at the
// first probe. Built at set-up (the table and the handlers change only then); the lookups
// allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct Mq2kPgnRoute {
    uint32_t pgn;
    bool used;
    int8_t framing;   // Mq2kFraming the PGN is received with; -1 when it does not pass
    int16_t handler;  // index of its message handler slot; -1 for none
};

struct Mq2kPgnIndex {
    Mq2kPgnRoute* slots = nullptr;
    uint32_t size = 0;   // a power of two, at least twice the PGNs it holds
    uint32_t shift = 0;  // 32 - log2(size)
};

// Empties the index with room for at least pgns PGNs; allocates when it has less. False when
// memory is short (the index is then empty and has no room).
bool mq2k_pgn_index_reset(Mq2kPgnIndex* index, size_t pgns);
// The route of pgn, added (framing -1, no handler) when it is not there yet. Null when the index
// is full, which reset's room rules out.
Mq2kPgnRoute* mq2k_pgn_index_put(Mq2kPgnIndex* index, uint32_t pgn);
// Null when pgn is not there.
const Mq2kPgnRoute* mq2k_pgn_index_find(const Mq2kPgnIndex* index, uint32_t pgn);
void mq2k_pgn_index_free(Mq2kPgnIndex* index);
