// Frames a broken or hostile node may send, through the stack with the display's table and
// handlers: counts and lengths that claim more than their message holds, messages cut short,
// frames of the wrong kind. The display answers what it owes with what the message really
// holds, and stays on the network decoding the engine.
#include <gtest/gtest.h>

#include <vector>

#include "n2k/mq2k_claim.h"
#include "n2k/mq2k_fast_packet.h"
#include "n2k/mq2k_transport.h"
#include "n2k/n2k.h"
#include "n2k/n2k_rx.h"
#include "n2k/pgn.h"
#include "tests/n2k/n2k_fixture.h"
#include "tests/n2k/stack_harness.h"

namespace {

constexpr uint8_t DISPLAY = 128;
constexpr uint8_t PEER = 0xA0;
constexpr uint32_t PGN_GROUP_FUNCTION = 126208;

using Bytes = std::vector<uint8_t>;

// Low byte first, as PGNs stand inside a payload: 126208 is 0x1ED00 and becomes 00 ED 01.
Bytes pgn3(uint32_t pgn) {
    return {static_cast<uint8_t>(pgn), static_cast<uint8_t>(pgn >> 8),
            static_cast<uint8_t>(pgn >> 16)};
}
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Group functions: a command, a request (no interval, no offset) and an acknowledgement, with
// the parameter count they announce and the parameter bytes they hold.
Bytes command(uint32_t pgn, uint8_t count, const Bytes& parameters) {
    // The count is written as given and never checked against the parameters, which is what lets a
    // case announce 255 and hold none. The header is 6 bytes, so 108 pairs make 222 bytes, the
    // most pairs that fit in a fast packet of 223.
    return concat(concat(Bytes{1}, pgn3(pgn)), concat({0xF8, count}, parameters));
}
Bytes request(uint32_t pgn, uint8_t count, const Bytes& parameters) {
    // The six 0xFF bytes stand for no interval and no offset. They push the count to byte 10,
    // where a command has it in byte 5.
    return concat(concat(Bytes{0}, pgn3(pgn)),
                  concat({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, count}, parameters));
}
Bytes acknowledgement(uint32_t pgn, uint8_t count, const Bytes& codes) {
    // Codes are 4 bits each, two to a byte, so three announced codes would need two bytes.
    return concat(concat(Bytes{2}, pgn3(pgn)), concat({0, count}, codes));
}
// n parameters of two bytes each: field 6, value 1.
Bytes pairs(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        b.push_back(6);
        b.push_back(1);
    }
    return b;
}

// Puts a display with its real table and handlers on the bus as node 0, which is why the tests
// look for its answers with sent_by(0). Peers exist only as injected frames, so nothing but the
// display answers.
class HostileFrames : public N2kFixture {
  protected:
    void SetUp() override {
        N2kFixture::SetUp();
        display = bus.add(test_name(500), DISPLAY,
                          std::vector<Mq2kPgnEntry>(n2k_pgn_table.begin(), n2k_pgn_table.end()));
        for (const N2kReceiveHandler& r : n2k_receive_handlers)
            mq2k_on_message(display->stack, r.pgn, r.handler, nullptr);
        mq2k_on_message(display->stack, PGN_PRODUCT_INFO, rx_product_info, nullptr);
        for (uint32_t pgn : n2k_acknowledged_pgns)
            mq2k_on_group_function(display->stack, pgn, rx_command_ack, nullptr);
        mq2k_on_name_command(display->stack, n2k_on_name_command);
        bus.begin();
        // Lets the address claim's hold pass. Until then the display is not online, and missing
        // answers would prove nothing.
        bus.run(300);
    }

    // The display is still online at its address and decodes the engine.
    void expect_alive(uint16_t raw_rpm) {
        // The speed is sent low byte first in steps of a quarter turn per minute: raw 8000 reads
        // as 2000. Quarters are exact in a float, so the comparison can be for equality. The
        // sender is 0x20, not the hostile peer.
        bus.inject(2, 127488, 0x20, 255,
                   {0, static_cast<uint8_t>(raw_rpm), static_cast<uint8_t>(raw_rpm >> 8), 0xFF,
                    0xFF, 0x7F, 0xFF, 0xFF});
        bus.run(2);
        EXPECT_EQ(mq2k_state(display->stack), MQ2K_STATE_ONLINE);
        EXPECT_EQ(mq2k_address(display->stack), DISPLAY);
        EXPECT_EQ(value(LIVE_ENGINE_SPEED), raw_rpm * 0.25f);
    }

    TestBus bus;
    TestNode* display = nullptr;
};

TEST_F(HostileFrames, GroupFunctionsAreAnsweredWithTheParametersTheyHold) {
    const struct {
        const char* name;
        Bytes message;
        uint8_t dest;
        int frames;     // 0: all of them
        int ack_error;  // -1: no acknowledgement
        // The number of parameters the answer must list: those really held, not those announced. A
        // field number without its value does not count, and a NAME command is answered for at
        // most 64.
        int ack_count;
    } cases[] = {
        // The frame 0DED80A0#000601FFFF01F8FF of the field report, which ended the display.
        {"a command announcing 255 parameters that holds none", command(0x1FFFF, 255, {}), DISPLAY,
         0, 1, 0},
        {"the same, broadcast", command(0x1FFFF, 255, {}), 255, 0, -1, 0},
        {"a request about 65311 announcing 255", request(65311, 255, {}), DISPLAY, 0, 4, 0},
        {"a request announcing 254 that holds 2", request(65311, 254, pairs(2)), DISPLAY, 0, 4, 2},
        {"a command announcing none", command(65311, 0, {}), DISPLAY, 0, 4, 0},
        {"one parameter", command(127250, 1, {6, 1, 0}), DISPLAY, 0, 1, 1},
        {"two parameters", command(127250, 2, pairs(2)), DISPLAY, 0, 1, 2},
        {"three parameters", command(127250, 3, pairs(3)), DISPLAY, 0, 1, 3},
        {"three announced, the last a field number without its value",
         command(127250, 3, concat(pairs(2), {6})), DISPLAY, 0, 1, 2},
        {"254 announced, 5 held", command(127250, 254, pairs(5)), DISPLAY, 0, 1, 5},
        {"255 announced, as many as a fast packet holds", command(127250, 255, pairs(108)), DISPLAY,
         0, 1, 108},
        {"a NAME command announcing 255 that holds one", command(60928, 255, {8, 3}), DISPLAY, 0, 0,
         1},
        {"a NAME command announcing 254 that holds none", command(60928, 254, {}), DISPLAY, 0, 0,
         0},
        {"a NAME command of 108 read-only fields", command(60928, 255, pairs(108)), DISPLAY, 0, 0,
         64},
        {"an acknowledgement announcing 255 codes", acknowledgement(65311, 255, {}), DISPLAY, 0, -1,
         0},
        {"an acknowledgement announcing 3 codes in one byte", acknowledgement(65311, 3, {0x00}),
         DISPLAY, 0, -1, 0},
        {"a command cut short after its first frame",
         concat(command(127250, 1, {6, 1, 0}), Bytes(11, 0xFF)), DISPLAY, 1, -1, 0},
    };
    uint8_t sequence = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus.clear_log();
        // Sequence counters run from 0 to 7 and round again, so one case's message is not taken
        // for a continuation of the last. A frame limit of 1 sends only the start of a message,
        // which must never be answered.
        bus.inject_fast(3, PGN_GROUP_FUNCTION, PEER, c.dest, c.message, sequence++ & 7, c.frames);
        bus.run(400);  // a NAME that changed is claimed again
        const auto acks = fast_packet_messages(bus.sent_by(0, PGN_GROUP_FUNCTION));
        if (c.ack_error < 0) {
            EXPECT_TRUE(acks.empty());
            continue;
        }
        ASSERT_EQ(acks.size(), 1u);
        const Bytes& a = acks[0];
        ASSERT_GE(a.size(), 6u);
        EXPECT_EQ(a[0], 2);
        // Bytes 1 to 3 hold the PGN in both messages, so the answer must name the PGN that was
        // commanded or requested.
        EXPECT_EQ(Bytes(a.begin() + 1, a.begin() + 4),
                  Bytes(c.message.begin() + 1, c.message.begin() + 4));
        EXPECT_EQ(a[4] & 0x0F, c.ack_error);
        EXPECT_EQ(a[5], c.ack_count);
        // Six header bytes, then two codes to a byte, rounded up: 5 parameters take 3 bytes and
        // make 9 in all, and none leaves the bare 6. A count taken from the announcement would
        // show up here as a longer answer.
        EXPECT_EQ(a.size(), 6u + (c.ack_count + 1) / 2);
    }
    EXPECT_EQ(n2k_steering_command_ok(), 1u) << "no malformed acknowledgement counted";
    expect_alive(8000);
}

// The transport protocol takes any PGN the table passes, group functions included, and holds
// far more than a fast packet: a count of 255 can be whole.
TEST_F(HostileFrames, AGroupFunctionByTransportIsAnsweredForEveryParameterItHolds) {
    const Bytes message = command(127250, 255, pairs(255));
    // 6 header bytes and 255 pairs of 2, more than twice what a fast packet can carry.
    ASSERT_EQ(message.size(), 516u);
    // Rounds up: (516 + 6) / 7 is 74. The first 73 packets carry 511 bytes and the last one the
    // remaining 5.
    const uint8_t packets = static_cast<uint8_t>((message.size() + 6) / 7);
    bus.clear_log();
    bus.inject(7, MQ2K_PGN_TP_CM, PEER, DISPLAY,
               concat({MQ2K_TP_RTS, static_cast<uint8_t>(message.size()),
                       static_cast<uint8_t>(message.size() >> 8), packets, 0xFF},
                      pgn3(PGN_GROUP_FUNCTION)));
    bus.run(1);
    // The packets of each window the display grants, until it says it has the message.
    bool whole = false;
    // Each grant is expected to cover at least one packet, so there can be no more windows than
    // packets. The bound ends the test if the display never reports the end.
    for (int windows = 0; windows < packets && !whole; ++windows) {
        const auto cm = bus.sent_by(0, MQ2K_PGN_TP_CM);
        ASSERT_FALSE(cm.empty());
        const Bytes c = bytes_of(cm.back().frame);
        whole = c[0] == MQ2K_TP_EOMA;
        if (whole) break;
        // In a grant, byte 1 is the number of packets wanted and byte 2 the number of the first,
        // counted from 1. In a refusal, byte 1 is the reason that the failure text prints.
        ASSERT_EQ(c[0], MQ2K_TP_CTS) << "refused, reason " << int(c[1]);
        // Cleared before the packets go out, so that the control frame read in the next round is
        // the display's answer to this window and not the old grant.
        bus.clear_log();
        for (unsigned p = c[2]; p < c[2] + c[1]; ++p) {
            Bytes f(8, 0xFF);
            f[0] = static_cast<uint8_t>(p);
            // Packet p starts at byte (p - 1) * 7. Packet 74 starts at 511 and stops at 516, which
            // leaves its last two bytes at the 0xFF padding.
            for (size_t i = 0; i < 7 && (p - 1) * 7 + i < message.size(); ++i)
                f[1 + i] = message[(p - 1) * 7 + i];
            bus.inject(7, MQ2K_PGN_TP_DT, PEER, DISPLAY, f);
        }
        bus.run(1);
    }
    ASSERT_TRUE(whole) << "the display took the whole message";
    bus.run(100);
    const auto acks = fast_packet_messages(bus.sent_by(0, PGN_GROUP_FUNCTION));
    ASSERT_EQ(acks.size(), 1u);
    Bytes expected = concat(concat(Bytes{2}, pgn3(127250)), {1, 255});
    // 255 codes of 4 bits need 128 bytes, which with the 6 header bytes makes an answer of 134.
    // The first code of a pair sits in the low half, so the last byte is 0xF0 with code 255 as its
    // 0.
    expected.resize(expected.size() + 128, 0x00);
    expected.back() = 0xF0;  // the odd last code's pair is filled with "no code"
    EXPECT_EQ(acks[0], expected);
    expect_alive(8000);
}

TEST_F(HostileFrames, FramesOfTheWrongKindOrLengthChangeNothing) {
    struct Frame {
        uint32_t pgn;
        uint8_t dest;
        Bytes data;
        bool extended = true;
        bool remote = false;
    };
    // Some announcements take working out: F9 06 is 1785 bytes, which needs 255 packets of 7 and
    // not the 254 given; FF FF is 65535 bytes, far beyond what 255 packets carry; and the
    // broadcast of 8 bytes comes with no packets at all.
    const struct {
        const char* name;
        std::vector<Frame> frames;
    } cases[] = {
        {"requests of 0, 1 and 2 bytes",
         {{59904, DISPLAY, {}}, {59904, DISPLAY, {0x14}}, {59904, 255, {0x14, 0xF0}}}},
        {"a claim of 7 bytes", {{60928, 255, {1, 2, 3, 4, 5, 6, 7}}}},
        {"a remote frame asking for claims", {{59904, DISPLAY, {0x00, 0xEE, 0x00}, true, true}}},
        {"an 11-bit frame", {{59904, DISPLAY, {0x00, 0xEE, 0x00}, false, false}}},
        {"every table PGN with no bytes",
         {{127489, 255, {}},
          {127488, 255, {}},
          {130850, 255, {}},
          {126208, DISPLAY, {}},
          {126996, 255, {}},
          {65311, 255, {}},
          {130838, 255, {}}}},
        {"fast-packet first frames announcing 224 and 255 bytes, of one byte",
         {{130850, 255, {0x00, 224, 0xA4, 0x99, 1, 2, 3, 4}},
          {127489, 255, {0x20, 255, 0, 0, 0, 0, 0, 0}},
          {130838, 255, {0x40}}}},
        {"fast-packet frame 31 out of nowhere", {{127489, 255, {0x1F, 1, 2, 3, 4, 5, 6, 7}}}},
        {"transport announcements that do not add up",
         {{MQ2K_PGN_TP_CM, DISPLAY, {MQ2K_TP_RTS, 0xF9, 0x06, 254, 16, 0x22, 0xFE, 0x01}},
          {MQ2K_PGN_TP_CM, DISPLAY, {MQ2K_TP_RTS, 0xFF, 0xFF, 255, 255, 0x22, 0xFE, 0x01}},
          {MQ2K_PGN_TP_CM, 255, {MQ2K_TP_BAM, 0x08, 0x00, 0, 0xFF, 0x22, 0xFE, 0x01}},
          {MQ2K_PGN_TP_CM, 255, {MQ2K_TP_BAM, 0xFF, 0xFF, 255, 0xFF, 0x22, 0xFE, 0x01}}}},
        {"transport frames outside any session",
         {{MQ2K_PGN_TP_CM, DISPLAY, {MQ2K_TP_CTS, 255, 0, 0xFF, 0xFF, 0x22, 0xFE, 0x01}},
          {MQ2K_PGN_TP_CM, DISPLAY, {MQ2K_TP_EOMA, 0xF9, 0x06, 255, 0xFF, 0x22, 0xFE, 0x01}},
          {MQ2K_PGN_TP_DT, DISPLAY, {0, 1, 2, 3, 4, 5, 6, 7}},
          {MQ2K_PGN_TP_DT, 255, {255, 1, 2, 3, 4, 5, 6, 7}}}},
        {"a transport control frame of 7 bytes",
         {{MQ2K_PGN_TP_CM, DISPLAY, {MQ2K_TP_RTS, 20, 0, 3, 16, 0x22, 0xFE}}}},
    };
    // Goes up by one with each case, so a speed left over from the case before cannot pass for a
    // freshly decoded one.
    uint16_t rpm = 4000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The check at the end of the previous case wrote an engine speed; without clearing it,
        // written() would not be empty below.
        clear_live();
        bus.clear_log();
        for (const Frame& f : c.frames) {
            CanFrame frame{};
            // An 11-bit identifier has no room for a PGN or addresses, so the plain 0x123 stands
            // in and the payload alone looks like a request.
            frame.id = f.extended ? mq2k_id_encode({6, f.pgn, PEER, f.dest}) : 0x123;
            frame.extended = f.extended ? 1 : 0;
            frame.remote = f.remote ? 1 : 0;
            frame.length = static_cast<uint8_t>(f.data.size());
            std::copy(f.data.begin(), f.data.end(), frame.data);
            bus.inject_frame(frame);
        }
        bus.run(100);
        // At most a refusal of a transport session; never a claim, an answer or a message.
        for (const BusFrame& f : bus.sent_by(0)) {
            EXPECT_EQ(f.header.pgn, MQ2K_PGN_TP_CM) << f.header.pgn;
            EXPECT_EQ(f.frame.data[0], MQ2K_TP_ABORT);
        }
        // Has to come before expect_alive, which makes the display write values of its own accord.
        EXPECT_TRUE(written().empty());
        expect_alive(rpm++);
    }
}

// A link may report any length; a classic frame never holds more than 8 bytes.
TEST_F(HostileFrames, AFrameLengthAbove8ReadsAs8) {
    // 26 bytes take four frames, 6 + 3 * 7 being 27. Bytes 5 and 6 hold the temperature low byte
    // first in hundredths of a kelvin: 0x89F3 is 35315, or 353.15 K.
    Bytes dynamic(26, 0xFF);
    dynamic[0] = 0;
    dynamic[5] = 0xF3;  // 35315: 80 degrees C
    dynamic[6] = 0x89;
    for (uint8_t i = 0; i < 4; ++i) {
        uint8_t f[8];
        mq2k_fp_frame(dynamic.data(), dynamic.size(), 0, i, f);
        CanFrame frame{};
        frame.id = mq2k_id_encode({2, 127489, 0x20, 255});
        frame.extended = 1;
        // The link claims 15 bytes while 8 are there. Taken at its word, each frame would add
        // bytes that are not part of the message and the temperature or the length would come out
        // wrong.
        frame.length = 15;
        std::copy(f, f + 8, frame.data);
        // A value with distinct non-zero bytes, so that anything read from this field as payload
        // would not look like padding.
        frame.timestamp_us = 0x1122334455667788ull;
        bus.inject_frame(frame);
    }
    bus.run(2);
    EXPECT_NEAR(value(LIVE_COOLANT_TEMPERATURE), 80.0f, 1e-3);
}

}  // namespace
