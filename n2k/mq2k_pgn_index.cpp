#include "n2k/mq2k_pgn_index.h"

#include <cstdlib>

namespace {

// Fibonacci hashing: the top bits of the product, since the PGNs of PDU1 messages all end in a
// zero byte and would share their low bits.
uint32_t home(const Mq2kPgnIndex* index, uint32_t pgn) {
    return (pgn * 2654435761u) >> index->shift;
}

}  // namespace

bool mq2k_pgn_index_reset(Mq2kPgnIndex* index, size_t pgns) {
    uint32_t size = 8;
    uint32_t shift = 29;
    while (size < 2 * pgns) {
        size *= 2;
        shift--;
    }
    if (index->size < size) {
        auto* slots = static_cast<Mq2kPgnRoute*>(std::calloc(size, sizeof(Mq2kPgnRoute)));
        if (slots == nullptr) {
            std::free(index->slots);
            index->slots = nullptr;
            index->size = 0;
            return false;
        }
        std::free(index->slots);
        index->slots = slots;
        index->size = size;
        index->shift = shift;
    }
    for (uint32_t i = 0; i < index->size; ++i)
        index->slots[i] = Mq2kPgnRoute{0, false, -1, -1};
    return true;
}

Mq2kPgnRoute* mq2k_pgn_index_put(Mq2kPgnIndex* index, uint32_t pgn) {
    if (index->size == 0) return nullptr;
    for (uint32_t n = 0, i = home(index, pgn); n < index->size;
         ++n, i = (i + 1) & (index->size - 1)) {
        Mq2kPgnRoute& r = index->slots[i];
        if (r.used && r.pgn == pgn) return &r;
        if (!r.used) {
            r = Mq2kPgnRoute{pgn, true, -1, -1};
            return &r;
        }
    }
    return nullptr;
}

const Mq2kPgnRoute* mq2k_pgn_index_find(const Mq2kPgnIndex* index, uint32_t pgn) {
    // At most half full, so a probe ends at a free slot after a step or two.
    for (uint32_t n = 0, i = home(index, pgn); n < index->size;
         ++n, i = (i + 1) & (index->size - 1)) {
        const Mq2kPgnRoute& r = index->slots[i];
        if (!r.used) return nullptr;
        if (r.pgn == pgn) return &r;
    }
    return nullptr;
}

void mq2k_pgn_index_free(Mq2kPgnIndex* index) {
    std::free(index->slots);
    index->slots = nullptr;
    index->size = 0;
}
