// ISO transport protocol of the stack against a scripted peer at address 0x20.
#include <gtest/gtest.h>

#include <vector>

#include "n2k/mq2k.h"
#include "n2k/mq2k_transport.h"
#include "tests/n2k/stack_harness.h"

namespace {

// A proprietary PGN that may be addressed, framed by transport in the node's table.
constexpr uint32_t PGN_LONG = 126720;
constexpr uint8_t NODE = 128;
constexpr uint8_t PEER = 0x20;

// The handler is a plain function, so it passes results to the tests through these globals. The
// Transport fixture clears the bytes and the count before each test; the senders are cleared by
// the buffer test, which is the one that reads them.
std::vector<uint8_t> g_received;
int g_deliveries = 0;
std::vector<uint8_t> g_senders;
int on_long(const Mq2kMessage* m) {
    g_received.assign(m->data, m->data + m->length);
    g_deliveries++;
    g_senders.push_back(m->source);
    return 1;
}

// Byte i is i ^ 0x5A cut to eight bits, so the pattern repeats after 256 bytes. As 7 and 256 share
// no factor, no two of up to 255 full packets carry the same bytes, and a packet stored in the
// wrong place shows up in a comparison.
std::vector<uint8_t> payload(size_t n) {
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(i ^ 0x5A);
    return p;
}

// Builds the eight bytes of a connection management frame. The PGN goes last, low byte first:
// 126720 is 0x1EF00 and becomes 00 EF 01. The meaning of b1 to b4 depends on the control byte: an
// announcement or RTS has the size in b1 and b2, low byte first, and the packet count in b3, while
// a CTS has the number of packets granted in b1 and the first one in b2.
std::vector<uint8_t> cm(uint8_t control, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                        uint32_t pgn = PGN_LONG) {
    return {control,
            b1,
            b2,
            b3,
            b4,
            static_cast<uint8_t>(pgn),
            static_cast<uint8_t>(pgn >> 8),
            static_cast<uint8_t>(pgn >> 16)};
}

// Packet numbers start at 1, and packet p carries the bytes from (p - 1) * 7 on. Places past the
// end keep 0xFF: packet 5 of a 30-byte message holds bytes 28 and 29 and five fill bytes. For
// packet 0 the unsigned subtraction wraps to an offset far past any message here, so that frame is
// all fill.
std::vector<uint8_t> dt(const std::vector<uint8_t>& message, uint8_t packet) {
    std::vector<uint8_t> f(8, 0xFF);
    f[0] = packet;
    for (size_t i = 0; i < 7; ++i) {
        const size_t at = (packet - 1u) * 7 + i;
        if (at < message.size()) f[1 + i] = message[at];
    }
    return f;
}

class Transport : public ::testing::Test {
  protected:
    // The node gets 300 ms of bus time to start, and then the log is emptied. Without that, frames
    // sent during start-up would count in tests that expect an exact number of frames, or none.
    void SetUp() override {
        node =
            bus.add(test_name(1), NODE, {{PGN_LONG, 6, MQ2K_FRAMING_TRANSPORT, MQ2K_DIR_BOTH, 10}});
        mq2k_on_message(node->stack, PGN_LONG, on_long, nullptr);
        g_received.clear();
        g_deliveries = 0;
        bus.begin();
        bus.run(300);
        bus.clear_log();
    }
    // The node's transport frames since the last look.
    std::vector<BusFrame> from_node(uint32_t pgn) {
        // Looking does not empty the log. A second call returns the earlier frames again, so a
        // test that wants to count from zero calls bus.clear_log() first. Index 0 is the node
        // added in SetUp.
        auto f = bus.sent_by(0, pgn);
        return f;
    }
    TestBus bus;
    TestNode* node = nullptr;
};

TEST_F(Transport, ReceivesABroadcast) {
    const auto m = payload(30);  // 5 packets
    bus.inject(7, MQ2K_PGN_TP_CM, PEER, 255, cm(MQ2K_TP_BAM, 30, 0, 5, 0xFF));
    for (uint8_t p = 1; p <= 5; ++p) {
        bus.run(50);
        bus.inject(7, MQ2K_PGN_TP_DT, PEER, 255, dt(m, p));
    }
    bus.run(1);
    EXPECT_EQ(g_deliveries, 1);
    EXPECT_EQ(g_received, m);
    EXPECT_TRUE(bus.sent_by(0).empty()) << "a broadcast is never answered";
}

TEST_F(Transport, ABroadcastWithAGapOrABadPacketIsDropped) {
    const auto m = payload(30);
    bus.inject(7, MQ2K_PGN_TP_CM, PEER, 255, cm(MQ2K_TP_BAM, 30, 0, 5, 0xFF));
    bus.inject(7, MQ2K_PGN_TP_DT, PEER, 255, dt(m, 1));
    // The silence outlasts the receiver's timer, so the session is gone when packets 2 to 5
    // arrive. They would complete the message if the node had kept it.
    bus.run(800);  // beyond T1
    for (uint8_t p = 2; p <= 5; ++p)
        bus.inject(7, MQ2K_PGN_TP_DT, PEER, 255, dt(m, p));
    bus.inject(7, MQ2K_PGN_TP_CM, PEER, 255, cm(MQ2K_TP_BAM, 30, 0, 5, 0xFF));
    // The second broadcast loses its order instead of its timing: packet 4 comes where 3 is due.
    // Every packet does arrive, so a receiver that only counted them would deliver. The single
    // check at the end covers both broadcasts.
    for (uint8_t p : {1, 2, 4, 3, 5})
        bus.inject(7, MQ2K_PGN_TP_DT, PEER, 255, dt(m, p));
    bus.run(10);
    EXPECT_EQ(g_deliveries, 0);
}

TEST_F(Transport, SendsABroadcastWithFiftyMillisecondsBetweenPackets) {
    const auto m = payload(100);  // 15 packets
    ASSERT_EQ(mq2k_send(node->stack, 255, PGN_LONG, m.data(), m.size()), MQ2K_OK);
    // Fifteen packets at 50 ms each need about 750 ms, so the whole broadcast fits in this run.
    bus.run(1000);
    const auto control = from_node(MQ2K_PGN_TP_CM);
    ASSERT_EQ(control.size(), 1u);
    EXPECT_EQ(bytes_of(control[0].frame), cm(MQ2K_TP_BAM, 100, 0, 15, 0xFF));
    const auto data = from_node(MQ2K_PGN_TP_DT);
    ASSERT_EQ(data.size(), 15u);
    // Starting from the announcement makes the loop check the gap before the first packet as well
    // as those between packets.
    uint32_t previous = control[0].at_ms;
    for (uint8_t p = 1; p <= 15; ++p) {
        EXPECT_EQ(bytes_of(data[p - 1].frame), dt(m, p));
        EXPECT_EQ(data[p - 1].header.destination, 255);
        EXPECT_GE(data[p - 1].at_ms - previous, MQ2K_TP_BAM_GAP_MS);
        previous = data[p - 1].at_ms;
    }
}

TEST_F(Transport, ReceivesByConnectionInTheWindowsItGrants) {
    const auto m = payload(50);  // 8 packets; the peer allows 3 per CTS
    bus.inject(7, MQ2K_PGN_TP_CM, PEER, NODE, cm(MQ2K_TP_RTS, 50, 0, 8, 3));
    bus.run(1);
    uint8_t next = 1;
    // The node has to grant packets 1 to 3, 4 to 6 and then 7 to 8. For the last window next is 7,
    // so min(3, 9 - 7) gives 2. The inner loop moves next on by as many packets as the CTS
    // granted.
    while (next <= 8) {
        const auto cts = from_node(MQ2K_PGN_TP_CM);
        ASSERT_FALSE(cts.empty());
        const auto c = bytes_of(cts.back().frame);
        ASSERT_EQ(c[0], MQ2K_TP_CTS);
        EXPECT_EQ(cts.back().header.destination, PEER);
        EXPECT_EQ(c[2], next);
        EXPECT_EQ(c[1], std::min<int>(3, 9 - next));
        // Emptied before the packets go out, so that the next look sees only the answer to this
        // window. After the last window that answer is the end-of-message acknowledgement, which
        // is why exactly one frame is expected below.
        bus.clear_log();
        for (uint8_t k = 0; k < c[1]; ++k)
            bus.inject(7, MQ2K_PGN_TP_DT, PEER, NODE, dt(m, next++));
        bus.run(1);
    }
    const auto eom = from_node(MQ2K_PGN_TP_CM);
    ASSERT_EQ(eom.size(), 1u);
    EXPECT_EQ(bytes_of(eom[0].frame), cm(MQ2K_TP_EOMA, 50, 0, 8, 0xFF));
    EXPECT_EQ(g_received, m);
}

TEST_F(Transport, RefusesWhatItCannotTakeAndAbortsABrokenTransfer) {
    // 0xFA, 0x06 is 1786 bytes, one more than 255 packets of 7 can carry. It would need 256
    // packets, so its count is wrong too, and the reason expected shows that the size is judged
    // first. 50 bytes take 8 packets, not 9, and 65301 is not in the node's table.
    const struct {
        const char* name;
        std::vector<uint8_t> rts;
        uint8_t reason;
    } refusals[] = {
        {"too large", cm(MQ2K_TP_RTS, 0xFA, 0x06, 255, 0xFF), MQ2K_TP_ABORT_TOO_LARGE},
        {"packets do not match the size", cm(MQ2K_TP_RTS, 50, 0, 9, 0xFF), MQ2K_TP_ABORT_RESOURCES},
        {"a PGN the node does not take", cm(MQ2K_TP_RTS, 50, 0, 8, 0xFF, 65301),
         MQ2K_TP_ABORT_RESOURCES},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        bus.clear_log();
        bus.inject(7, MQ2K_PGN_TP_CM, PEER, NODE, r.rts);
        bus.run(1);
        const auto abort = from_node(MQ2K_PGN_TP_CM);
        ASSERT_EQ(abort.size(), 1u);
        EXPECT_EQ(bytes_of(abort[0].frame)[0], MQ2K_TP_ABORT);
        EXPECT_EQ(bytes_of(abort[0].frame)[1], r.reason);
    }
    // This RTS is acceptable, so the first frame in the log is the CTS and the second is the abort
    // caused by packet 3 arriving where 2 was due.
    const auto m = payload(50);
    bus.clear_log();
    bus.inject(7, MQ2K_PGN_TP_CM, PEER, NODE, cm(MQ2K_TP_RTS, 50, 0, 8, 0xFF));
    bus.inject(7, MQ2K_PGN_TP_DT, PEER, NODE, dt(m, 1));
    bus.inject(7, MQ2K_PGN_TP_DT, PEER, NODE, dt(m, 3));
    bus.run(1);
    const auto frames = from_node(MQ2K_PGN_TP_CM);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(bytes_of(frames[1].frame)[0], MQ2K_TP_ABORT);
    EXPECT_EQ(bytes_of(frames[1].frame)[1], MQ2K_TP_ABORT_BAD_SEQUENCE);
    EXPECT_EQ(g_deliveries, 0);
}

TEST_F(Transport, AReceiverGivesUpOnASilentSender) {
    bus.inject(7, MQ2K_PGN_TP_CM, PEER, NODE, cm(MQ2K_TP_RTS, 50, 0, 8, 0xFF));
    // The two runs bracket the timer: 5 ms before T2 the node must still be waiting, and 5 ms
    // after it the abort must be out.
    bus.run(MQ2K_TP_T2_MS - 5);
    EXPECT_EQ(from_node(MQ2K_PGN_TP_CM).size(), 1u) << "only the CTS so far";
    bus.run(10);
    const auto frames = from_node(MQ2K_PGN_TP_CM);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(bytes_of(frames[1].frame),
              cm(MQ2K_TP_ABORT, MQ2K_TP_ABORT_TIMEOUT, 0xFF, 0xFF, 0xFF));
}

TEST_F(Transport, SendsByConnectionAsThePeerGrantsWindowsAndHolds) {
    const auto m = payload(40);  // 6 packets
    ASSERT_EQ(mq2k_send(node->stack, PEER, PGN_LONG, m.data(), m.size()), MQ2K_OK);
    bus.run(5);
    auto control = from_node(MQ2K_PGN_TP_CM);
    ASSERT_EQ(control.size(), 1u);
    EXPECT_EQ(bytes_of(control[0].frame), cm(MQ2K_TP_RTS, 40, 0, 6, 0xFF));
    EXPECT_EQ(control[0].header.destination, PEER);

    bus.inject(7, MQ2K_PGN_TP_CM, PEER, NODE, cm(MQ2K_TP_CTS, 2, 1, 0xFF, 0xFF));
    bus.run(5);
    EXPECT_EQ(from_node(MQ2K_PGN_TP_DT).size(), 2u);
    // A CTS that grants zero packets keeps the connection open but lets nothing be sent. The
    // sender then waits by the longer T4 instead of T3.
    bus.inject(7, MQ2K_PGN_TP_CM, PEER, NODE, cm(MQ2K_TP_CTS, 0, 0xFF, 0xFF, 0xFF));  // hold
    bus.run(1000);                                                                    // within T4
    // Grants four packets starting at 3, just after the two already sent. The log still holds
    // those two, so the six frames checked below are the whole message, with none repeated after
    // the hold.
    bus.inject(7, MQ2K_PGN_TP_CM, PEER, NODE, cm(MQ2K_TP_CTS, 4, 3, 0xFF, 0xFF));
    bus.run(5);
    const auto data = from_node(MQ2K_PGN_TP_DT);
    ASSERT_EQ(data.size(), 6u);
    for (uint8_t p = 1; p <= 6; ++p)
        EXPECT_EQ(bytes_of(data[p - 1].frame), dt(m, p));
    // The peer's acknowledgement completes the session, and the message is then counted as sent.
    // The one control frame left in the log is the RTS.
    bus.inject(7, MQ2K_PGN_TP_CM, PEER, NODE, cm(MQ2K_TP_EOMA, 40, 0, 6, 0xFF));
    bus.run(5);
    EXPECT_EQ(mq2k_counters(node->stack).transport_sent, 1u);
    EXPECT_EQ(from_node(MQ2K_PGN_TP_CM).size(), 1u) << "no abort";
}

TEST_F(Transport, ASenderAbortsWhenThePeerStopsAnswering) {
    // Each case leaves the sender waiting at a different point, and silence_ms is the timer that
    // applies there. The cases share one node, so a send in the next round also relies on the
    // abort having ended the session before it.
    const struct {
        const char* name;
        std::vector<std::vector<uint8_t>> answers;  // CTS frames the peer sends at first
        uint32_t silence_ms;
    } cases[] = {
        {"no CTS for the RTS", {}, MQ2K_TP_T3_MS},
        {"no CTS after a window", {cm(MQ2K_TP_CTS, 2, 1, 0xFF, 0xFF)}, MQ2K_TP_T3_MS},
        {"no CTS after a hold", {cm(MQ2K_TP_CTS, 0, 0xFF, 0xFF, 0xFF)}, MQ2K_TP_T4_MS},
    };
    const auto m = payload(40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus.clear_log();
        ASSERT_EQ(mq2k_send(node->stack, PEER, PGN_LONG, m.data(), m.size()), MQ2K_OK);
        bus.run(2);
        for (const auto& a : c.answers)
            bus.inject(7, MQ2K_PGN_TP_CM, PEER, NODE, a);
        // Stops about 10 ms short of the timer, and the next run goes about 10 ms past it. In the
        // case without answers the 2 ms already run count as well, which still leaves the first
        // check before the limit.
        bus.run(c.silence_ms - 10);
        EXPECT_EQ(from_node(MQ2K_PGN_TP_CM).size(), 1u) << "still waiting";
        bus.run(20);
        const auto frames = from_node(MQ2K_PGN_TP_CM);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(bytes_of(frames[1].frame),
                  cm(MQ2K_TP_ABORT, MQ2K_TP_ABORT_TIMEOUT, 0xFF, 0xFF, 0xFF));
    }
    // The next message to the peer starts afresh.
    bus.clear_log();
    ASSERT_EQ(mq2k_send(node->stack, PEER, PGN_LONG, m.data(), m.size()), MQ2K_OK);
    bus.run(2);
    EXPECT_EQ(bytes_of(from_node(MQ2K_PGN_TP_CM)[0].frame)[0], MQ2K_TP_RTS);
}

}  // namespace

// 1785 bytes take 255 packets, the most a packet number can count: the session ends with the
// last of them, in both directions, and nothing comes after it.
TEST_F(Transport, TheLongestMessageEndsWithPacket255) {
    const auto m = payload(MQ2K_TP_MAX);
    bus.inject(7, MQ2K_PGN_TP_CM, PEER, 255, cm(MQ2K_TP_BAM, 0xF9, 0x06, 255, 0xFF));
    // The counter is wider than a packet number on purpose: a uint8_t is never above 255, so p <=
    // 255 would hold for ever.
    for (unsigned p = 1; p <= 255; ++p) {
        bus.run(1);
        bus.inject(7, MQ2K_PGN_TP_DT, PEER, 255, dt(m, static_cast<uint8_t>(p)));
    }
    // Number 0 is what an eight-bit counter reaches after 255. It must not be taken as a
    // continuation or cause a second delivery.
    bus.inject(7, MQ2K_PGN_TP_DT, PEER, 255, dt(m, 0));
    bus.run(1);
    EXPECT_EQ(g_deliveries, 1);
    EXPECT_EQ(g_received, m);

    bus.inject(7, MQ2K_PGN_TP_CM, PEER, NODE, cm(MQ2K_TP_RTS, 0xF9, 0x06, 255, 0xFF));
    bus.run(1);
    // Here too next must be able to reach 256 to end the loop. It is narrowed only when the frame
    // is built.
    for (unsigned next = 1; next <= 255;) {
        const auto cts = from_node(MQ2K_PGN_TP_CM);
        ASSERT_FALSE(cts.empty());
        const auto c = bytes_of(cts.back().frame);
        ASSERT_EQ(c[0], MQ2K_TP_CTS);
        ASSERT_EQ(c[2], next);
        bus.clear_log();
        for (uint8_t k = 0; k < c[1]; ++k)
            bus.inject(7, MQ2K_PGN_TP_DT, PEER, NODE, dt(m, static_cast<uint8_t>(next++)));
        bus.run(1);
    }
    EXPECT_EQ(bytes_of(from_node(MQ2K_PGN_TP_CM).back().frame),
              cm(MQ2K_TP_EOMA, 0xF9, 0x06, 255, 0xFF));
    EXPECT_EQ(g_deliveries, 2);
    EXPECT_EQ(g_received, m);

    for (uint8_t dest : {uint8_t{255}, PEER}) {
        SCOPED_TRACE(dest == 255 ? "sent as a broadcast" : "sent by connection");
        bus.clear_log();
        ASSERT_EQ(mq2k_send(node->stack, dest, PGN_LONG, m.data(), m.size()), MQ2K_OK);
        bus.run(5);
        // The peer grants every packet at once.
        if (dest == PEER)
            bus.inject(7, MQ2K_PGN_TP_CM, PEER, NODE, cm(MQ2K_TP_CTS, 255, 1, 0xFF, 0xFF));
        // Long enough for 255 broadcast gaps. By connection the peer never acknowledges, but that
        // case comes last, so no later send depends on how its session ends.
        bus.run(255 * MQ2K_TP_BAM_GAP_MS + 100);
        const auto data = from_node(MQ2K_PGN_TP_DT);
        ASSERT_EQ(data.size(), 255u);
        for (unsigned p = 1; p <= 255; ++p)
            ASSERT_EQ(bytes_of(data[p - 1].frame), dt(m, static_cast<uint8_t>(p)));
    }
}

// A receiver with two transport buffers, as the display has. Broadcasts that stopped after
// their announcement, or that fell silent, give way to a good one at once; broadcasts under
// way keep their buffers.
TEST(TransportBuffers, StaleBroadcastsGiveWayToAGoodOne) {
    const Mq2kPgnEntry entry = {PGN_LONG, 6, MQ2K_FRAMING_TRANSPORT, MQ2K_DIR_BOTH, 10};
    uint16_t pools[MQ2K_POOL_COUNT];
    mq2k_pool_requirements(pools, &entry, 1, 1);
    // Every pool gets room to spare and the transport buffers are then set to exactly 2, so that
    // they alone can run short. The order matters, because the loop would otherwise raise the 2 to
    // 10.
    for (uint16_t& p : pools)
        p = static_cast<uint16_t>(p + 8);
    pools[MQ2K_POOL_TP_BUFFERS] = 2;
    const auto m = payload(30);  // 5 packets
    // Three broadcasts compete for two buffers. An announcement without data gives way after only
    // 1 ms, one that has sent a packet gives way once it has been silent beyond its timer, and two
    // that are still sending leave no room, so the peer's message is lost.
    const struct {
        const char* name;
        int packets_before;  // of the two other broadcasts, before the good one starts
        uint32_t pause_ms;   // from their last frame to the good one's announcement
        bool others_go_on;   // they keep sending, 40 ms apart
        std::vector<uint8_t> delivered;
    } cases[] = {
        {"two announcements and nothing after", 0, 1, false, {PEER}},
        {"two broadcasts that fell silent", 1, MQ2K_TP_TR_MS + 10, false, {PEER}},
        {"two broadcasts under way", 1, 20, true, {0x40, 0x41}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bus and node for each case, so that no buffer is still held from the case before.
        TestBus bus;
        TestNode* node = bus.add(test_name(1), NODE, {entry}, pools);
        mq2k_on_message(node->stack, PGN_LONG, on_long, nullptr);
        g_senders.clear();
        bus.begin();
        bus.run(300);
        for (uint8_t other : {0x40, 0x41})
            bus.inject(7, MQ2K_PGN_TP_CM, other, 255, cm(MQ2K_TP_BAM, 30, 0, 5, 0xFF));
        for (int p = 1; p <= c.packets_before; ++p) {
            bus.run(50);
            for (uint8_t other : {0x40, 0x41})
                bus.inject(7, MQ2K_PGN_TP_DT, other, 255, dt(m, static_cast<uint8_t>(p)));
        }
        bus.run(c.pause_ms);
        bus.inject(7, MQ2K_PGN_TP_CM, PEER, 255, cm(MQ2K_TP_BAM, 30, 0, 5, 0xFF));
        for (uint8_t p = 1; p <= 5; ++p) {
            bus.run(c.others_go_on ? 10 : 50);
            bus.inject(7, MQ2K_PGN_TP_DT, PEER, 255, dt(m, p));
            // The others are one packet ahead: they send 2 to 5 while p runs from 1 to 4, and
            // nothing when p is 5. The runs of 10 and 30 ms around this put their packets 40 ms
            // apart.
            if (c.others_go_on && p + c.packets_before <= 5) {
                for (uint8_t other : {0x40, 0x41})
                    bus.inject(7, MQ2K_PGN_TP_DT, other, 255,
                               dt(m, static_cast<uint8_t>(p + c.packets_before)));
            }
            bus.run(c.others_go_on ? 30 : 0);
        }
        bus.run(1);
        // Compares the order too: 0x40 sends its last packet just before 0x41.
        EXPECT_EQ(g_senders, c.delivered);
    }
}

// Data packets that do not fit the session: one too short for its bytes, one outside the window
// granted, one out of order or repeated. The receiver aborts by connection with the reason the
// protocol names (a broadcast is only dropped) and delivers nothing; a last packet that holds
// what is left of the message is enough, whatever its length.
TEST_F(Transport, DataPacketsThatDoNotFitEndTheSession) {
    struct Packet {
        uint8_t number;
        uint8_t length;  // of the frame, with the packet number
    };
    // 50 bytes leave 1 for packet 8, so a frame of 2 is enough; 54 leave 5, so it needs 6 and a
    // frame of 4 is short. With three packets a window, number 4 after 2 is outside the grant and
    // is reported as that, not as a wrong order. Number 3 after 1 is inside it and so is a bad
    // sequence.
    const struct {
        const char* name;
        uint16_t size;
        uint8_t dest;
        std::vector<Packet> packets;
        int abort;  // reason, 0: none
        bool delivered;
    } cases[] = {
        {"a short packet in the middle",
         50,
         NODE,
         {{1, 8}, {2, 5}},
         MQ2K_TP_ABORT_UNEXPECTED_DATA,
         false},
        {"a short last packet that holds the rest",
         50,
         NODE,
         {{1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8}, {7, 8}, {8, 2}},
         0,
         true},
        {"a last packet short of the rest",
         54,
         NODE,
         {{1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8}, {7, 8}, {8, 4}},
         MQ2K_TP_ABORT_UNEXPECTED_DATA,
         false},
        {"a packet beyond the window granted",
         50,
         NODE,
         {{1, 8}, {2, 8}, {4, 8}},
         MQ2K_TP_ABORT_UNEXPECTED_DATA,
         false},
        {"a packet out of order", 50, NODE, {{1, 8}, {3, 8}}, MQ2K_TP_ABORT_BAD_SEQUENCE, false},
        {"a packet repeated",
         50,
         NODE,
         {{1, 8}, {2, 8}, {2, 8}},
         MQ2K_TP_ABORT_DUPLICATE_SEQUENCE,
         false},
        {"a broadcast with a short packet", 50, 255, {{1, 8}, {2, 5}}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus.clear_log();
        g_deliveries = 0;
        const auto m = payload(c.size);
        // Rounds up to whole packets: (50 + 6) / 7 is 8, and so is (54 + 6) / 7.
        const uint8_t packets = static_cast<uint8_t>((c.size + 6) / 7);
        // Three packets a window by connection.
        bus.inject(7, MQ2K_PGN_TP_CM, PEER, c.dest,
                   c.dest == 255 ? cm(MQ2K_TP_BAM, static_cast<uint8_t>(c.size), 0, packets, 0xFF)
                                 : cm(MQ2K_TP_RTS, static_cast<uint8_t>(c.size), 0, packets, 3));
        bus.run(1);
        for (const Packet& p : c.packets) {
            auto f = dt(m, p.number);
            f.resize(p.length);
            bus.inject(7, MQ2K_PGN_TP_DT, PEER, c.dest, f);
            // Lets the node answer before the next packet. In the cases with eight packets it has
            // to grant a new window after packets 3 and 6, or the following one would be outside
            // the grant.
            bus.run(1);
        }
        bus.run(5);
        EXPECT_EQ(g_deliveries, c.delivered ? 1 : 0);
        // Stays 0 when no abort was sent, which matches the 0 in the table for deliveries and for
        // dropped broadcasts.
        int reason = 0;
        for (const BusFrame& f : from_node(MQ2K_PGN_TP_CM)) {
            if (f.frame.data[0] == MQ2K_TP_ABORT) reason = f.frame.data[1];
        }
        EXPECT_EQ(reason, c.abort);
        // The session is over either way: a packet more is no one's.
        bus.clear_log();
        bus.inject(7, MQ2K_PGN_TP_DT, PEER, c.dest, dt(m, 1));
        bus.run(5);
        EXPECT_TRUE(bus.sent_by(0).empty());
        EXPECT_EQ(g_deliveries, c.delivered ? 1 : 0);
    }
}
