// The PGN index of the receive path.
#include <gtest/gtest.h>

#include <vector>

#include "n2k/mq2k_pgn_index.h"

namespace {

TEST(PgnIndex, FindsWhatWasPutAndNothingElse) {
    // PDU1 PGNs end in a zero byte and PDU2 PGNs of one group differ in theirs: both must
    // spread over the slots.
    std::vector<uint32_t> pgns;
    // Gives 80 PGNs, starting with 0, so zero has to work as a key and cannot mean an empty slot.
    // With the 120 below and the highest 18-bit value there are 201, and the index needs at least
    // 402 slots.
    for (uint32_t pf = 0; pf < 240; pf += 3)
        pgns.push_back(pf << 8);
    for (uint32_t ps = 0; ps < 120; ++ps)
        pgns.push_back(0x1F000u + ps);
    pgns.push_back(0x3FFFF);
    Mq2kPgnIndex index;
    ASSERT_TRUE(mq2k_pgn_index_reset(&index, pgns.size()));
    EXPECT_GE(index.size, 2 * pgns.size());
    for (size_t i = 0; i < pgns.size(); ++i) {
        Mq2kPgnRoute* r = mq2k_pgn_index_put(&index, pgns[i]);
        ASSERT_NE(r, nullptr);
        // Each route gets its own number, so a lookup that lands on another PGN's slot shows up
        // below.
        r->handler = static_cast<int16_t>(i);
        r->framing = static_cast<int8_t>(i % 3);
    }
    for (size_t i = 0; i < pgns.size(); ++i) {
        SCOPED_TRACE(pgns[i]);
        const Mq2kPgnRoute* r = mq2k_pgn_index_find(&index, pgns[i]);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->pgn, pgns[i]);
        EXPECT_EQ(r->handler, static_cast<int16_t>(i));
        EXPECT_EQ(r->framing, static_cast<int8_t>(i % 3));
    }
    // Near misses: 256 lies between the multiples of three, 0x1F000 + 200 is past the last of its
    // group, and 1 is next to the stored 0.
    for (uint32_t absent : {1u << 8, 0x1F000u + 200, 127488u, 0u + 1}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(mq2k_pgn_index_find(&index, absent), nullptr);
    }
    mq2k_pgn_index_free(&index);
}

TEST(PgnIndex, PutAgainGivesTheSameRouteAndResetEmpties) {
    Mq2kPgnIndex index;
    EXPECT_EQ(mq2k_pgn_index_find(&index, 127488), nullptr) << "an index never reset is empty";
    ASSERT_TRUE(mq2k_pgn_index_reset(&index, 2));
    Mq2kPgnRoute* first = mq2k_pgn_index_put(&index, 127488);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->framing, -1);
    EXPECT_EQ(first->handler, -1);
    first->framing = 1;
    // A second put returns the existing route with its framing still 1, not set back to -1.
    EXPECT_EQ(mq2k_pgn_index_put(&index, 127488), first);
    EXPECT_EQ(mq2k_pgn_index_find(&index, 127488)->framing, 1);
    // Less room asked for keeps the slots; more grows them.
    const uint32_t size = index.size;
    // The slots are kept but their contents are cleared, so earlier routes are no longer found.
    ASSERT_TRUE(mq2k_pgn_index_reset(&index, 1));
    EXPECT_EQ(index.size, size);
    EXPECT_EQ(mq2k_pgn_index_find(&index, 127488), nullptr);
    ASSERT_TRUE(mq2k_pgn_index_reset(&index, 100));
    EXPECT_GE(index.size, 200u);
    mq2k_pgn_index_free(&index);
}

}  // namespace
