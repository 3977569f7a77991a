// Fast-packet framing and reassembly.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "n2k/mq2k_fast_packet.h"

namespace {

// The table points into the slots next to it, so a Table must stay where it was built: a copy's t
// would still refer to the slots of the original. The slots are declared first and are therefore
// initialised before t.
struct Table {
    Mq2kFastPacketSlot slots[4] = {};
    Mq2kFastPacketTable t{slots, 4, 0, 0, 0};
};

// Multiplying by the odd number 7 keeps all byte values distinct within the longest message, so a
// byte that lands in the wrong place or frame changes the comparison.
std::vector<uint8_t> message(size_t n) {
    std::vector<uint8_t> m(n);
    for (size_t i = 0; i < n; ++i)
        m[i] = static_cast<uint8_t>(i * 7 + 1);
    return m;
}

// Cuts a message into full 8-byte frames in sending order. A length that mq2k_fp_frame_count
// refuses, such as 224, gives an empty list.
std::vector<std::vector<uint8_t>> frames_of(const std::vector<uint8_t>& m, uint8_t sequence) {
    std::vector<std::vector<uint8_t>> out;
    for (uint8_t i = 0; i < mq2k_fp_frame_count(m.size()); ++i) {
        std::vector<uint8_t> f(8);
        mq2k_fp_frame(m.data(), m.size(), sequence, i, f.data());
        out.push_back(f);
    }
    return out;
}

TEST(FastPacket, FramesCarryCountersLengthAndPadding) {
    const std::vector<uint8_t> m = message(9);
    const auto f = frames_of(m, 5);
    ASSERT_EQ(f.size(), 2u);
    // The first byte holds the sequence counter in its top three bits and the frame number in the
    // low five: 5 << 5 is 0xA0, then 0xA1. The first frame adds the length 9 and six data bytes;
    // the second takes the last three, 43, 50 and 57, and fills up with 0xFF.
    EXPECT_EQ(f[0], (std::vector<uint8_t>{0xA0, 9, 1, 8, 15, 22, 29, 36}));
    EXPECT_EQ(f[1], (std::vector<uint8_t>{0xA1, 43, 50, 57, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The first frame carries 6 bytes and each later one 7: 13 bytes fill two frames and 14 need a
    // third. 223 is 6 + 31 * 7, which uses up all 32 frame numbers, so 224 has no framing and
    // counts as 0.
    EXPECT_EQ(mq2k_fp_frame_count(6), 1);
    EXPECT_EQ(mq2k_fp_frame_count(13), 2);
    EXPECT_EQ(mq2k_fp_frame_count(14), 3);
    EXPECT_EQ(mq2k_fp_frame_count(223), 32);
    EXPECT_EQ(mq2k_fp_frame_count(224), 0);
}

TEST(FastPacket, EveryLengthSurvivesTheRoundTrip) {
    Table table;
    for (size_t n = 0; n <= MQ2K_FAST_PACKET_MAX; ++n) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> m = message(n);
        const auto frames = frames_of(m, static_cast<uint8_t>(n & 7));
        Mq2kFastPacketDone done{};
        for (size_t i = 0; i < frames.size(); ++i) {
            const bool complete =
                mq2k_fp_receive(&table.t, 3, 127489, frames[i].data(), 8, 0, &done);
            // Completion must come with the last frame and not earlier, also when padding follows
            // the data in that frame.
            ASSERT_EQ(complete, i + 1 == frames.size());
        }
        ASSERT_EQ(done.length, n);
        EXPECT_EQ(std::vector<uint8_t>(done.data, done.data + done.length), m);
    }
    EXPECT_EQ(table.t.dropped, 0u);
}

TEST(FastPacket, InterleavedSendersAndPgnsReassembleApart) {
    Table table;
    const std::vector<uint8_t> a = message(20), b = message(30);
    // The first two messages share the sequence counter but not the sender, and the third shares
    // its sender with the first but not the PGN. Only a slot chosen by source and PGN together
    // keeps all three apart.
    const auto fa = frames_of(a, 1), fb = frames_of(b, 1), fc = frames_of(b, 2);
    Mq2kFastPacketDone done{};
    int complete = 0;
    // Five rounds cover the longest message: 20 bytes take 3 frames and 30 bytes take 5. The
    // shorter one ends while the other two are still under way.
    for (size_t i = 0; i < 5; ++i) {
        if (i < fa.size())
            complete += mq2k_fp_receive(&table.t, 10, 127489, fa[i].data(), 8, 0, &done);
        if (i < fb.size())
            complete += mq2k_fp_receive(&table.t, 11, 127489, fb[i].data(), 8, 0, &done);
        if (i < fc.size())
            complete += mq2k_fp_receive(&table.t, 10, 130850, fc[i].data(), 8, 0, &done);
    }
    EXPECT_EQ(complete, 3);
    EXPECT_EQ(table.t.dropped, 0u);
}

TEST(FastPacket, BrokenSequencesProduceNothing) {
    const std::vector<uint8_t> m = message(40);  // 6 frames
    const auto f = frames_of(m, 3);
    auto wrong_counter = f[2];
    // Still frame number 2, but with sequence counter 4 where the message has 3: the first byte
    // turns from 0x62 into 0x82 and the payload stays the same.
    wrong_counter[0] = static_cast<uint8_t>((4 << 5) | 2);
    auto short_middle = f[1];
    const struct {
        const char* name;
        std::vector<std::vector<uint8_t>> frames;
        std::vector<uint8_t> lengths;  // per frame; 8 when empty
        std::vector<uint32_t> times;
        // A message given up counts once as dropped, and the frame that broke it is not an orphan
        // as well. Later frames that find no message are orphans: with f[2] missing, f[3] causes
        // the drop, and f[4] and f[5] make 2 orphans.
        uint32_t dropped, orphans;
    } cases[] = {
        {"a frame missing", {f[0], f[1], f[3], f[4], f[5]}, {}, {}, 1, 2},
        {"frames swapped", {f[0], f[2], f[1], f[3], f[4], f[5]}, {}, {}, 1, 4},
        {"another sequence counter", {f[0], f[1], wrong_counter, f[3], f[4], f[5]}, {}, {}, 1, 3},
        {"no first frame", {f[1], f[2], f[3], f[4], f[5]}, {}, {}, 0, 5},
        {"a short frame in the middle",
         {f[0], short_middle, f[2], f[3], f[4], f[5]},
         {8, 5, 8, 8, 8, 8},
         {},
         1,
         4},
        {"a gap beyond the time-out",
         {f[0], f[1], f[2], f[3], f[4], f[5]},
         {},
         {0, 10, 20, 771, 780, 790},
         1,
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Table table;
        Mq2kFastPacketDone done{};
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const uint8_t len = c.lengths.empty() ? 8 : c.lengths[i];
            // Without times of its own a case runs at one frame per millisecond, far from the
            // time-out. In the time-out case the step from 20 to 771 is 751 ms, one past the
            // limit, so the expiry drops the message before f[3] is handed in.
            const uint32_t t = c.times.empty() ? static_cast<uint32_t>(i) : c.times[i];
            mq2k_fp_expire(&table.t, t);
            EXPECT_FALSE(mq2k_fp_receive(&table.t, 9, 126208, c.frames[i].data(), len, t, &done));
        }
        EXPECT_EQ(table.t.dropped, c.dropped);
        EXPECT_EQ(table.t.orphans, c.orphans);
        // The table is clean afterwards: the next intact message comes through.
        bool complete = false;
        for (const auto& frame : frames_of(m, 6))
            complete = mq2k_fp_receive(&table.t, 9, 126208, frame.data(), 8, 2000, &done);
        EXPECT_TRUE(complete);
    }
}

TEST(FastPacket, BadFirstFramesAreRefused) {
    Table table;
    Mq2kFastPacketDone done{};
    // One more than the 223 bytes that fit into 32 frames, so the announcement alone is reason
    // enough to refuse it.
    const uint8_t too_long[8] = {0x00, 224, 1, 2, 3, 4, 5, 6};
    // 20 bytes are announced, so more frames would have to follow, and then the first one must be
    // full. This one ends after two data bytes.
    const uint8_t short_first[4] = {0x00, 20, 1, 2};
    EXPECT_FALSE(mq2k_fp_receive(&table.t, 1, 126996, too_long, 8, 0, &done));
    EXPECT_FALSE(mq2k_fp_receive(&table.t, 1, 126996, short_first, 4, 0, &done));
    EXPECT_FALSE(mq2k_fp_receive(&table.t, 1, 126996, too_long, 0, 0, &done));
    // Two header bytes and the three announced data bytes make exactly 5, so the message is whole
    // although the frame is short. It also shows that the refusals before it left nothing in the
    // way of the same sender and PGN.
    const uint8_t tiny[5] = {0x20, 3, 7, 8, 9};
    ASSERT_TRUE(mq2k_fp_receive(&table.t, 1, 126996, tiny, 5, 0, &done)) << "fits the first frame";
    EXPECT_EQ(done.length, 3);
    EXPECT_EQ(done.data[2], 9);
}

TEST(FastPacket, AFloodOfBeginningsSparesTheMessagesUnderWay) {
    Mq2kFastPacketSlot slots[16] = {};
    Mq2kFastPacketTable t{slots, 16, 0, 0, 0};
    Mq2kFastPacketDone done{};
    const auto f = frames_of(message(20), 0);  // three frames
    // Two messages under way, one that has only begun.
    mq2k_fp_receive(&t, 1, 127489, f[0].data(), 8, 0, &done);
    mq2k_fp_receive(&t, 1, 127489, f[1].data(), 8, 0, &done);
    mq2k_fp_receive(&t, 2, 127489, f[0].data(), 8, 0, &done);
    mq2k_fp_receive(&t, 2, 127489, f[1].data(), 8, 0, &done);
    // This message has had just its first frame, which makes it a candidate for eviction, whereas
    // sources 1 and 2 have shown with a second frame that they go on.
    mq2k_fp_receive(&t, 3, 130850, f[0].data(), 8, 0, &done);
    // One node starts a hundred messages that never go on: it takes at most its share.
    for (uint32_t pgn = 130900; pgn < 131000; ++pgn)
        mq2k_fp_receive(&t, 9, pgn, f[0].data(), 8, 0, &done);
    int held = 0;
    for (const auto& s : slots)
        held += s.used && s.source == 9;
    // Equality matters: a single source may fill its share, but its hundred different PGNs must
    // not win it one slot more.
    EXPECT_EQ(held, MQ2K_FAST_PACKET_PER_SOURCE);
    // Many nodes start messages: the ones that have only begun go first.
    for (uint8_t source = 100; source < 140; ++source)
        mq2k_fp_receive(&t, source, 127489, f[0].data(), 8, 0, &done);
    EXPECT_TRUE(mq2k_fp_receive(&t, 1, 127489, f[2].data(), 8, 0, &done));
    EXPECT_TRUE(mq2k_fp_receive(&t, 2, 127489, f[2].data(), 8, 0, &done));
    EXPECT_FALSE(mq2k_fp_receive(&t, 3, 130850, f[1].data(), 8, 0, &done)) << "pushed out";
}

// The expiry walks the slots only when a message may be due, and the other walks stop once
// they met every slot in use; what they decide must be what full walks at every call decide.
// The reference table walks every slot everywhere (its count of slots in use starts far above
// any real count) and expires with the plain walk below before every frame.
void expire_by_walking(Mq2kFastPacketTable* t, uint32_t now) {
    for (uint16_t i = 0; i < t->count; ++i) {
        Mq2kFastPacketSlot& s = t->slots[i];
        // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x2DE it is
        // 0x2EE, or 750 ms, which is still in time because the comparison is strict.
        if (s.used && now - s.last_ms > MQ2K_FAST_PACKET_TIMEOUT_MS) {
            s.used = false;
            t->in_use--;
            t->dropped++;
        }
    }
}

TEST(FastPacket, ScheduledExpiryDropsWhatWalkingAtEveryFrameDrops) {
    constexpr uint16_t kSlots = 6;
    Mq2kFastPacketSlot fast_slots[kSlots] = {}, walked_slots[kSlots] = {};
    Mq2kFastPacketTable fast{fast_slots, kSlots, 0, 0, 0};
    Mq2kFastPacketTable walked{walked_slots, kSlots, 0, 0, 0};
    // A walk that stops after meeting this many slots in use never gets there with six slots, so
    // it always covers the whole table. The field is off by 30000 from then on and is never
    // compared with the fast table's.
    walked.in_use = 30000;
    const auto frames = frames_of(message(20), 2);  // three frames
    // Short steps let messages finish, the values around 750 probe both sides of the time-out, and
    // 1600 leaves everything overdue.
    const uint32_t steps_ms[] = {0, 0, 0, 1, 1, 3, 20, 20, 300, 749, 750, 751, 752, 1600};
    std::mt19937 random(22);
    // Start just before the millisecond clock wraps.
    uint32_t now = 0xFFFFF000u;
    // Three sources with three PGNs each make nine streams for six slots, so messages also push
    // one another out.
    size_t next_index[3][3] = {};
    int completed = 0;
    uint32_t expired = 0;
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE(step);
        now += steps_ms[random() % (sizeof steps_ms / sizeof steps_ms[0])];
        const uint8_t source = static_cast<uint8_t>(random() % 3);
        const uint32_t pgn = 130850 + random() % 3;
        // Mostly the frame after that sender's last one of the PGN, sometimes any.
        size_t& next = next_index[source][pgn - 130850];
        // One time in four any frame is sent, possibly a repeat or a jump. The stream then goes on
        // from that frame, so broken messages are followed by orphans until a first frame comes
        // round again.
        const size_t index = random() % 4 == 0 ? random() % frames.size() : next;
        next = (index + 1) % frames.size();
        const uint32_t before = fast.dropped;
        mq2k_fp_expire(&fast, now);
        // Counts the drops of the expiry alone. What is left of fast.dropped at the end comes from
        // the receive calls, through broken sequences and evictions.
        expired += fast.dropped - before;
        expire_by_walking(&walked, now);
        Mq2kFastPacketDone a{}, b{};
        const bool done_a = mq2k_fp_receive(&fast, source, pgn, frames[index].data(), 8, now, &a);
        const bool done_b = mq2k_fp_receive(&walked, source, pgn, frames[index].data(), 8, now, &b);
        ASSERT_EQ(done_a, done_b);
        completed += done_a;
        ASSERT_EQ(fast.dropped, walked.dropped);
        ASSERT_EQ(fast.orphans, walked.orphans);
        uint16_t used = 0;
        for (uint16_t i = 0; i < kSlots; ++i) {
            // The slots are compared one by one, not just the totals: both tables must pick the
            // same slot for each message, or a later eviction could differ.
            ASSERT_EQ(fast_slots[i].used, walked_slots[i].used) << "slot " << i;
            if (!fast_slots[i].used) continue;
            ++used;
            ASSERT_EQ(fast_slots[i].source, walked_slots[i].source);
            ASSERT_EQ(fast_slots[i].pgn, walked_slots[i].pgn);
            ASSERT_EQ(fast_slots[i].next_frame, walked_slots[i].next_frame);
        }
        ASSERT_EQ(fast.in_use, used);
    }
    // The sequence exercised every way out of a slot.
    EXPECT_GT(completed, 100);
    EXPECT_GT(expired, 100u);
    EXPECT_GT(fast.dropped - expired, 100u);
    EXPECT_GT(fast.orphans, 100u);
}

TEST(FastPacket, AMessageTimesOutJustPastTheTimeOutAcrossTheClockWrap) {
    const auto f = frames_of(message(20), 0);
    struct Case {
        const char* name;
        uint32_t first_ms, second_ms, expire_ms;
        bool dropped;
    };
    // Expected results follow from the second frame's time: 1850 - 1100 is 750 and stays, 1851 is
    // one too many. In the third case 1400 ms have passed since the first frame but only 700 since
    // the second. Across the wrap, 0x2DE and 0x2DF lie 750 and 751 ms after 0xFFFFFFF0.
    const Case cases[] = {
        {"at the time-out", 1000, 1100, 1850, false},
        {"one past", 1000, 1100, 1851, true},
        {"its latest frame counts", 1000, 1700, 2400, false},
        {"across the wrap, at the time-out", 0xFFFFFF00u, 0xFFFFFFF0u, 0x2DEu, false},
        {"across the wrap, one past", 0xFFFFFF00u, 0xFFFFFFF0u, 0x2DFu, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table table;
        Mq2kFastPacketDone done{};
        mq2k_fp_receive(&table.t, 4, 130850, f[0].data(), 8, c.first_ms, &done);
        // Nothing is due yet, but a check scheduled from the first frame's time may be pending
        // after this call. It must not take the message with it once the second frame has renewed
        // the time.
        mq2k_fp_expire(&table.t, c.first_ms + 10);
        mq2k_fp_receive(&table.t, 4, 130850, f[1].data(), 8, c.second_ms, &done);
        mq2k_fp_expire(&table.t, c.expire_ms);
        EXPECT_EQ(table.t.dropped, c.dropped ? 1u : 0u);
        EXPECT_EQ(table.t.in_use, c.dropped ? 0 : 1);
        // The third frame tells whether the message was really kept: it completes a held one and
        // is an orphan for a dropped one.
        EXPECT_EQ(mq2k_fp_receive(&table.t, 4, 130850, f[2].data(), 8, c.expire_ms, &done),
                  !c.dropped);
    }
}

}  // namespace
