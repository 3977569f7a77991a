// The stack's services besides claim and transport: requests, group functions, product
// information, heartbeat, PGN lists, the send paths and the port's recovery.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "n2k/mq2k.h"
#include "n2k/mq2k_claim.h"
#include "n2k/mq2k_fast_packet.h"
#include "tests/n2k/stack_harness.h"

namespace {

// Runs one stack on an in-memory bus with a virtual clock, where a scripted peer injects frames
// and the checks read what the node sent, what its handlers kept and what its counters show. The
// fixture configures the node and lets it come online before a test body starts. From there a test
// typically clears the log, injects or sends something, runs the clock some milliseconds and
// inspects the log. Handlers are plain functions without a test object, so they record into
// globals, and a test relying on one not reset in SetUp must set it itself. The last suite builds
// its own bus, because it needs a different table.
constexpr uint8_t NODE = 128;
constexpr uint8_t PEER = 0x30;

// The entries differ in framing and direction on purpose: receive-only, both ways and send-only
// PGNs are each needed by some test. The final 2 of the 130836 entry is the queue limit that
// SendsAreCheckedAgainstTheTable runs into, so changing it changes that test.
const std::vector<Mq2kPgnEntry> kTable = {
    {127488, 2, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
    {127489, 2, MQ2K_FRAMING_FAST, MQ2K_DIR_RECEIVE, 10},
    {65291, 7, MQ2K_FRAMING_SINGLE, MQ2K_DIR_BOTH, 10},
    {130836, 6, MQ2K_FRAMING_FAST, MQ2K_DIR_SEND, 2},
};

std::vector<std::vector<uint8_t>> messages(const std::vector<BusFrame>& frames) {
    return fast_packet_messages(frames);
}

// A request carries the wanted PGN as three bytes, lowest first: 126996 is 0x1F014 and becomes
// 0x14, 0xF0, 0x01.
std::vector<uint8_t> request_for(uint32_t pgn) {
    return {static_cast<uint8_t>(pgn), static_cast<uint8_t>(pgn >> 8),
            static_cast<uint8_t>(pgn >> 16)};
}

int g_requests = 0;
// Returning 1 tells the stack that the request was dealt with, so no refusal follows. The checks
// inside also fail a test if the handler is called for a PGN it was not registered for.
int on_request(int port, uint32_t pgn) {
    EXPECT_EQ(port, 1);
    EXPECT_EQ(pgn, 65291u);
    g_requests++;
    return 1;
}

std::vector<std::vector<uint8_t>> g_messages;
// Copies the payload so that a test can look at it after the call has returned. The return value
// is the int the context points to, which lets one function play both an accepting and a refusing
// handler; the context must therefore not be null and must outlive the registration, hence the
// static ints in the tests.
int keep(const Mq2kMessage* m) {
    g_messages.emplace_back(m->data, m->data + m->length);
    return *static_cast<const int*>(m->context);
}

class Stack : public ::testing::Test {
  protected:
    // The product information is set before the bus begins, because the node announces it unasked
    // as soon as it is online. The globals are cleared here since they survive from one test to
    // the next.
    void SetUp() override {
        node = bus.add(test_name(11), NODE, kTable);
        Mq2kProductInfo info{};
        info.database_version = 2100;
        info.product_code = 0x1234;
        std::memset(info.model_id, ' ', 32);
        // Six bytes take in the terminating zero, so the field holds "Model", a zero and then the
        // spaces from the line before. The announcement test looks for exactly that zero followed
        // by a space, which shows that the field is sent as it stands and not cut at the zero.
        std::memcpy(info.model_id, "Model", 6);
        std::memset(info.software_version, 'S', 32);
        std::memset(info.model_version, 'V', 32);
        std::memset(info.serial_code, 'N', 32);
        info.certification_level = 2;
        info.load_equivalency = 1;
        mq2k_set_product_info(node->stack, info);
        g_requests = 0;
        g_messages.clear();
        bus.begin();
        // Long enough for the address claim to finish, so the test bodies can send and expect the
        // online state at once.
        bus.run(300);
    }
    TestBus bus;
    // Owned by the bus, so it stays valid as long as the fixture does.
    TestNode* node = nullptr;
};

TEST_F(Stack, AnnouncesItselfOnceOnlineAndSendsAHeartbeatEveryMinute) {
    const auto info = messages(bus.sent_by(0, 126996));
    ASSERT_EQ(info.size(), 1u);
    // Two 16-bit numbers, four texts of 32 bytes and two single bytes: 4 + 128 + 2 = 134 bytes.
    // The texts therefore end at offset 132, where the certification level follows.
    ASSERT_EQ(info[0].size(), MQ2K_PRODUCT_INFO_LENGTH);
    // 2100 is 0x0834 and goes out low byte first.
    EXPECT_EQ(info[0][0], 0x34);  // 2100
    EXPECT_EQ(info[0][1], 0x08);
    EXPECT_EQ(info[0][2], 0x34);
    EXPECT_EQ(info[0][3], 0x12);
    EXPECT_EQ(std::memcmp(info[0].data() + 4, "Model\0 ", 7), 0);
    EXPECT_EQ(info[0][132], 2);
    EXPECT_EQ(info[0][133], 1);

    bus.run(125000);
    const auto beats = bus.sent_by(0, 126993);
    // The first beat comes soon after the node is online and the next two 60 and 120 seconds after
    // it; 125 seconds leave room for the third but not for a fourth.
    ASSERT_EQ(beats.size(), 3u);
    const auto beat = bytes_of(beats[1].frame);
    ASSERT_EQ(beat.size(), 8u);
    // The interval the heartbeat states, in the field's unit (ms), is the one it keeps.
    EXPECT_EQ(beat[0] | beat[1] << 8, 60000);
    EXPECT_EQ(beats[1].at_ms - beats[0].at_ms, 60000u);
    EXPECT_EQ(std::vector<uint8_t>(beat.begin() + 2, beat.end()),
              (std::vector<uint8_t>{1, 0xCC, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(Stack, AnswersRequestsOrSaysItCannot) {
    mq2k_on_request(node->stack, 65291, on_request);
    // One row per request. A product information request sent to the node alone is still answered
    // to all, so both such rows expect destination 255.
    const struct {
        const char* name;
        uint8_t dest;
        uint32_t pgn;
        uint32_t reply_pgn;  // 0: no reply
        uint8_t reply_dest;
    } cases[] = {
        {"product information, broadcast", 255, 126996, 126996, 255},
        {"product information, addressed", NODE, 126996, 126996, 255},
        {"a registered handler answers", 255, 65291, 0, 0},
        {"nobody answers an addressed request", NODE, 127250, 59392, PEER},
        {"nobody answers a broadcast request", 255, 127250, 0, 0},
        {"a request for another node", 77, 126996, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus.clear_log();
        bus.inject(6, 59904, PEER, c.dest, request_for(c.pgn));
        bus.run(5);
        const auto sent = bus.sent_by(0);
        if (c.reply_pgn == 0) {
            // The log is read without a PGN filter, so this fails on a frame of any kind,
            // including a refusal that must not follow a broadcast request.
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].header.pgn, c.reply_pgn);
        EXPECT_EQ(sent[0].header.destination, c.reply_dest);
        if (c.reply_pgn == 59392) {
            // A refusal names the requester in its fifth byte and repeats the PGN it is about, low
            // byte first: 127250 is 0x1F112, thus 0x12, 0xF1, 0x01.
            EXPECT_EQ(bytes_of(sent[0].frame),
                      (std::vector<uint8_t>{1, 0xFF, 0xFF, 0xFF, PEER, 0x12, 0xF1, 0x01}));
        }
    }
    EXPECT_EQ(g_requests, 1);
}

// 150 requests a second for the product information, broadcast and addressed, on a bus that
// takes two frames a millisecond: the node answers from a budget, so that its controller's
// queue never fills, its port stays open and its own message goes out every 100 ms.
TEST_F(Stack, ARequestFloodLeavesRoomForTheNodesOwnMessages) {
    // An answer of 134 bytes takes 20 frames, so each round of three requests asks for 60 while
    // the controller gets rid of 40 in the same 20 ms. Answering everything would add 20 frames a
    // round and fill the 128 places after about seven rounds, and a send to a full queue fails.
    node->tx_capacity = 128;
    bus.clear_log();
    const uint8_t own[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int own_sent = 0;
    for (int ms = 0; ms < 4000; ms += 20) {
        for (int k = 0; k < 3; ++k)
            bus.inject(6, 59904, static_cast<uint8_t>(PEER + k), k == 0 ? 255 : NODE,
                       request_for(126996));
        // The left operand keeps the send from running in four rounds out of five, so 4000 ms give
        // 40 sends. The sends that were accepted and the frames seen on the bus are compared
        // separately below, to catch a message accepted but not sent.
        if (ms % 100 == 0 && mq2k_send(node->stack, 255, 65291, own, 8) == MQ2K_OK) own_sent++;
        bus.run(20);
        ASSERT_EQ(mq2k_state(node->stack), MQ2K_STATE_ONLINE) << ms << " ms into the flood";
    }
    bus.run(2);
    EXPECT_EQ(mq2k_counters(node->stack).reopens, 0u);
    EXPECT_EQ(mq2k_counters(node->stack).send_failures, 0u);
    EXPECT_EQ(own_sent, 40);
    EXPECT_EQ(bus.sent_by(0, 65291).size(), 40u);
    // Answered at the budget's pace: a burst, then 100 frames a second.
    const auto answers = bus.sent_by(0, 126996);
    // 600 requests come in, but 460 frames are room for no more than 23 full answers.
    EXPECT_LE(answers.size(), 60u + 4 * 100u);
    EXPECT_GE(answers.size(), 4 * 100u) << "the budget is used";
}

// With the budget spent, waiting requests are answered newest first; a full table forgets its
// oldest, and a request repeated while it waits is answered once.
TEST_F(Stack, WaitingRequestsAreAnsweredNewestFirst) {
    bus.clear_log();
    for (uint8_t k = 0; k < 3; ++k)  // three answers of 20 frames: the burst
        bus.inject(6, 59904, static_cast<uint8_t>(0x60 + k), NODE, request_for(126996));
    // Two milliseconds give back far less than one frame at 100 frames a second, so the budget is
    // still empty when the refusals are asked for.
    bus.run(2);
    EXPECT_EQ(bus.sent_by(0, 126996).size(), 60u);
    for (uint8_t k = 0; k < 10; ++k)  // ten refusals of one frame each
        bus.inject(6, 59904, static_cast<uint8_t>(0x40 + k), NODE, request_for(127250));
    // The same requester and PGN as the last one waiting. It must neither be answered twice nor
    // push out another entry, or the list and the drop count below would differ.
    bus.inject(6, 59904, 0x49, NODE, request_for(127250));
    // At 100 frames a second this allows about 20 frames, more than the refusals that wait.
    bus.run(200);
    std::vector<uint8_t> refused;
    for (const BusFrame& f : bus.sent_by(0, 59392))
        refused.push_back(f.header.destination);
    // Eight of the ten requesters are left: 0x40 and 0x41 were the oldest when the table was full,
    // and they are the two counted as dropped.
    EXPECT_EQ(refused, (std::vector<uint8_t>{0x49, 0x48, 0x47, 0x46, 0x45, 0x44, 0x43, 0x42}));
    EXPECT_EQ(mq2k_counters(node->stack).requests_dropped, 2u);
}

TEST_F(Stack, ListsWhatItSendsAndReceives) {
    bus.clear_log();
    bus.inject(6, 59904, PEER, NODE, request_for(126464));
    bus.run(5);
    const auto lists = messages(bus.sent_by(0, 126464));
    ASSERT_EQ(lists.size(), 2u);
    // Skips the leading byte, which tells the two lists apart, and reads three bytes per PGN, low
    // byte first. The bound i + 3 keeps an incomplete last entry from being read past the end.
    auto pgns = [](const std::vector<uint8_t>& m) {
        std::vector<uint32_t> out;
        for (size_t i = 1; i + 3 <= m.size(); i += 3)
            out.push_back(m[i] | (m[i + 1] << 8) | (m[i + 2] << 16));
        return out;
    };
    auto has = [](const std::vector<uint32_t>& v, uint32_t p) {
        return std::find(v.begin(), v.end(), p) != v.end();
    };
    EXPECT_EQ(lists[0][0], 0);
    EXPECT_EQ(lists[1][0], 1);
    const auto sent = pgns(lists[0]), received = pgns(lists[1]);
    // The lists join the stack's own PGNs with those of the installed table. 65291 is declared for
    // both directions and so has to appear in both lists.
    for (uint32_t p : {60928u, 59904u, 126996u, 126993u, 126464u, 65291u, 130836u})
        EXPECT_TRUE(has(sent, p)) << p;
    for (uint32_t p : {127488u, 127489u})
        EXPECT_FALSE(has(sent, p)) << p;
    for (uint32_t p : {60928u, 59904u, 126208u, 127488u, 127489u, 65291u})
        EXPECT_TRUE(has(received, p)) << p;
    EXPECT_FALSE(has(received, 130836u));
}

TEST_F(Stack, GroupFunctionsReachTheirHandlerOrAreAcknowledgedAsUnsupported) {
    static const int takes = 1, refuses = -1;
    mq2k_on_group_function(node->stack, 65311, keep, const_cast<int*>(&takes));
    mq2k_on_group_function(node->stack, 65288, keep, const_cast<int*>(&refuses));
    // Builds a command of nine bytes: the function code 1, the PGN low byte first, 0xF8, the
    // number of parameters (1), then parameter 6 with a two-byte value.
    auto command = [](uint32_t pgn) {
        return std::vector<uint8_t>{1,
                                    static_cast<uint8_t>(pgn),
                                    static_cast<uint8_t>(pgn >> 8),
                                    static_cast<uint8_t>(pgn >> 16),
                                    0xF8,
                                    1,
                                    6,
                                    1,
                                    0};
    };
    // The handler's answer decides the acknowledgement: 1 gives none from the stack, -1 gives
    // error 4, and a PGN nobody handles gives error 1. An incoming acknowledge is not itself
    // acknowledged, or two nodes could answer each other without end.
    const struct {
        const char* name;
        std::vector<uint8_t> message;
        uint8_t dest;
        size_t delivered;
        int ack_error;  // -1: no acknowledge
    } cases[] = {
        {"a command about a handled PGN", command(65311), NODE, 1, -1},
        {"a command the handler refuses", command(65288), NODE, 1, 4},
        {"a command about a PGN without handler", command(127250), NODE, 0, 1},
        {"a broadcast command is not acknowledged", command(127250), 255, 0, -1},
        {"an acknowledge about a handled PGN", {2, 0x1F, 0xFF, 0x00, 0, 0}, NODE, 1, -1},
        {"an acknowledge about another PGN", {2, 0x12, 0xF1, 0x01, 0, 0}, NODE, 0, -1},
        {"too short to name a PGN", {1, 0x1F}, NODE, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus.clear_log();
        g_messages.clear();
        // A 9-byte message: two fast-packet frames.
        uint8_t frames[2][8];
        mq2k_fp_frame(c.message.data(), c.message.size(), 2, 0, frames[0]);
        mq2k_fp_frame(c.message.data(), c.message.size(), 2, 1, frames[1]);
        // The first frame holds 6 message bytes and later ones 7, so the nine-byte commands need
        // both frames while the six-byte and two-byte messages go out as one.
        for (uint8_t i = 0; i < mq2k_fp_frame_count(c.message.size()); ++i)
            bus.inject(3, 126208, PEER, c.dest, std::vector<uint8_t>(frames[i], frames[i] + 8));
        bus.run(5);
        EXPECT_EQ(g_messages.size(), c.delivered);
        const auto acks = messages(bus.sent_by(0, 126208));
        if (c.ack_error < 0) {
            EXPECT_TRUE(acks.empty());
            continue;
        }
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(bus.sent_by(0, 126208)[0].header.destination, PEER);
        EXPECT_EQ(acks[0][0], 2);
        // The acknowledgement repeats the three PGN bytes of the command, so that the sender can
        // match it to what it asked.
        EXPECT_EQ(std::vector<uint8_t>(acks[0].begin() + 1, acks[0].begin() + 4),
                  std::vector<uint8_t>(c.message.begin() + 1, c.message.begin() + 4));
        EXPECT_EQ(acks[0][4], c.ack_error);
        EXPECT_EQ(acks[0][5], 1) << "one parameter, as in the command";
    }
}

uint32_t g_upper = 0;
bool g_accept = true;
int g_name_commands = 0;
// Zeros in result accept the change. When g_accept is false the values are left as they were
// passed in, which the stack takes as a refusal even though the return value is still 1.
int on_name(int, uint32_t upper, uint32_t result[2]) {
    g_upper = upper;
    g_name_commands++;
    if (g_accept) result[0] = result[1] = 0;
    return 1;
}

TEST_F(Stack, ACommandedNameChangesItsInstancesAndClaimsAgain) {
    mq2k_on_name_command(node->stack, on_name);
    auto send = [&](std::vector<uint8_t> m) {
        bus.clear_log();
        for (uint8_t i = 0; i < mq2k_fp_frame_count(m.size()); ++i) {
            uint8_t f[8];
            mq2k_fp_frame(m.data(), m.size(), 1, i, f);
            bus.inject(3, 126208, PEER, NODE, std::vector<uint8_t>(f, f + 8));
        }
        // Covers the command, its acknowledgement and a whole new claim, so the node is online
        // again before the next command.
        bus.run(400);
    };
    // Device instance lower 5, upper 2 (instance 21), system instance 9.
    g_accept = true;
    // After the count of 3 come pairs of field and value: field 3 is 5, field 4 is 2 and field 8
    // is 9. The device instance is put together from its upper part and its lower three bits: 2 *
    // 8 + 5 = 21.
    send({1, 0x00, 0xEE, 0x00, 0xF8, 3, 3, 5, 4, 2, 8, 9});
    const uint64_t name = mq2k_name(node->stack);
    EXPECT_EQ((name >> 32) & 0xFF, 21u);
    EXPECT_EQ((name >> 56) & 0x0F, 9u);
    // The lower half of the NAME must stay as it was; the instances lie in the upper half, which
    // is also the part shown to the handler.
    EXPECT_EQ(name & 0xFFFFFFFFull, test_name(11) & 0xFFFFFFFFull);
    EXPECT_EQ(g_upper, static_cast<uint32_t>(name >> 32));
    auto claims = bus.sent_by(0, 60928);
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].header.source, NODE);
    EXPECT_EQ(mq2k_name_read(claims[0].frame.data), name);
    auto acks = messages(bus.sent_by(0, 126208));
    ASSERT_EQ(acks.size(), 1u);
    // After the count each parameter has a four-bit result, low half of the byte first. Three
    // zeros fill one byte and a half, and the unused half is set to F, giving 0x00, 0xF0.
    EXPECT_EQ(acks[0], (std::vector<uint8_t>{2, 0x00, 0xEE, 0x00, 0, 3, 0x00, 0xF0}));

    // An out-of-range system instance and a read-only field: nothing changes.
    send({1, 0x00, 0xEE, 0x00, 0xF8, 2, 8, 16, 5, 1});
    EXPECT_EQ(mq2k_name(node->stack), name);
    EXPECT_TRUE(bus.sent_by(0, 60928).empty());
    acks = messages(bus.sent_by(0, 126208));
    ASSERT_EQ(acks.size(), 1u);
    // Field 8 comes first, so its error 3 (16 does not fit in four bits) is in the low half, and
    // error 4 for field 5 is in the high half: 0x43.
    EXPECT_EQ(acks[0], (std::vector<uint8_t>{2, 0x00, 0xEE, 0x00, 0, 2, 0x43}));

    // The application refuses.
    g_accept = false;
    send({1, 0x00, 0xEE, 0x00, 0xF8, 1, 8, 3});
    EXPECT_EQ(mq2k_name(node->stack), name);
}

// A node that commands our instances to what they are, ten times a second and to all, keeps
// us neither from the network nor busy storing.
TEST_F(Stack, ACommandThatChangesNothingClaimsNothing) {
    mq2k_on_name_command(node->stack, on_name);
    g_accept = true;
    // SetUp does not reset this count, and the test of the commanded NAME leaves it above zero.
    g_name_commands = 0;
    const uint64_t name = mq2k_name(node->stack);
    const uint8_t device = static_cast<uint8_t>(name >> 32);
    const uint8_t system = static_cast<uint8_t>((name >> 56) & 0x0F);
    // Splits the current instance the way the command carries it, three bits and the rest, so that
    // the command restates exactly what the node already has.
    const uint8_t low = device & 0x07, high = device >> 3;
    const std::vector<uint8_t> same = {1, 0x00, 0xEE, 0x00, 0xF8, 3, 3, low, 4, high, 8, system};
    bus.clear_log();
    for (int i = 0; i < 40; ++i) {
        // Commands 0, 10, 20 and 30 go to the node alone, which makes the four acknowledgements
        // expected below; the others go to all and get none. The sequence runs through 0 to 7, so
        // successive messages carry different counters.
        bus.inject_fast(3, 126208, PEER, i % 10 == 0 ? NODE : 255, same, i & 7);
        // The state is looked at every 10 ms and not just once per command, since a claim that
        // began and ended between two looks would go unnoticed.
        for (int ms = 0; ms < 100; ms += 10) {
            bus.run(10);
            ASSERT_EQ(mq2k_state(node->stack), MQ2K_STATE_ONLINE) << "command " << i;
        }
    }
    EXPECT_TRUE(bus.sent_by(0, 60928).empty());
    // The handler is where an application would store a new NAME, so it must not be called when
    // nothing differs.
    EXPECT_EQ(g_name_commands, 0);
    EXPECT_EQ(mq2k_name(node->stack), name);
    // The addressed ones are acknowledged as taken.
    const auto acks = messages(bus.sent_by(0, 126208));
    ASSERT_EQ(acks.size(), 4u);
    EXPECT_EQ(acks[0], (std::vector<uint8_t>{2, 0x00, 0xEE, 0x00, 0, 3, 0x00, 0xF0}));
}

TEST_F(Stack, SendsAreCheckedAgainstTheTable) {
    const uint8_t data[16] = {};
    EXPECT_EQ(mq2k_send(node->stack, 255, 127250, data, 8), MQ2K_ERR_UNKNOWN_PGN);
    EXPECT_EQ(mq2k_send(node->stack, 255, 127488, data, 8), MQ2K_ERR_UNKNOWN_PGN)
        << "a receive-only PGN";
    // A single frame carries at most eight bytes.
    EXPECT_EQ(mq2k_send(node->stack, 255, 65291, data, 9), MQ2K_ERR_LENGTH);
    EXPECT_EQ(mq2k_send(node->stack, 254, 126208, data, 9), MQ2K_ERR_DESTINATION);
    // The clock does not move between these three sends, so nothing leaves the queue and the third
    // meets the limit.
    EXPECT_EQ(mq2k_send(node->stack, 255, 130836, data, 14), MQ2K_OK);
    EXPECT_EQ(mq2k_send(node->stack, 255, 130836, data, 14), MQ2K_OK);
    EXPECT_EQ(mq2k_send(node->stack, 255, 130836, data, 14), MQ2K_ERR_QUEUE_FULL)
        << "the table limits this PGN to two waiting messages";

    bus.clear_log();
    // Three bytes are given for a frame of eight; the rest is filled with 0xFF, as the check of
    // the bytes shows.
    EXPECT_EQ(mq2k_send_now(node->stack, PEER, 65291, data, 3), MQ2K_OK);
    const auto now = bus.sent_by(0);
    ASSERT_EQ(now.size(), 1u) << "sent in the caller's thread, before any step";
    EXPECT_EQ(now[0].header.destination, 255) << "a PDU2 PGN always goes to all";
    EXPECT_EQ(bytes_of(now[0].frame),
              (std::vector<uint8_t>{0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    bus.run(2);
    const auto queued = messages(bus.sent_by(0, 130836));
    // The refused third message left nothing behind, and the direct send in between did not
    // disturb the two that waited.
    EXPECT_EQ(queued.size(), 2u);
}

TEST_F(Stack, FastPacketMessagesOfOnePgnNeverInterleave) {
    std::vector<uint8_t> a(40, 0xAA), b(40, 0xBB);
    // This message is queued first, but the direct send below overtakes it because no step has run
    // yet. A sequence counter is given when a message goes out, so the later one, b, gets 0 and
    // this one gets 1.
    mq2k_send(node->stack, 255, 130836, a.data(), a.size());
    mq2k_send_now(node->stack, 255, 130836, b.data(), b.size());
    bus.run(2);
    const auto frames = bus.sent_by(0, 130836);
    // 40 bytes are 6 in the first frame and 34 in five more, so 6 frames for each message.
    ASSERT_EQ(frames.size(), 12u);
    for (size_t i = 0; i < frames.size(); ++i) {
        // The first byte holds the frame's index in its low five bits and the sequence in the
        // upper three. Frame 7 of the log, for instance, must be index 1 of sequence 1;
        // interleaved messages would break this pattern.
        EXPECT_EQ(frames[i].frame.data[0] & 0x1F, i % 6) << "frame " << i;
        EXPECT_EQ(frames[i].frame.data[0] >> 5, i / 6) << "sequence counter per message";
    }
    EXPECT_EQ(messages(frames), (std::vector<std::vector<uint8_t>>{b, a}));
}

TEST_F(Stack, AFailedSendReopensThePortASecondLaterAndClaimsAgain) {
    const uint8_t data[8] = {};
    node->fail_sends = true;
    EXPECT_EQ(mq2k_send_now(node->stack, 255, 65291, data, 8), MQ2K_ERR_SEND);
    // The controller works again at once, so what follows shows the stack's own pause before
    // reopening and not a port that keeps failing.
    node->fail_sends = false;
    bus.clear_log();
    // 999 ms and then 2 more enclose the one-second pause from both sides: still the first opening
    // here, the second one just after.
    bus.run(999);
    EXPECT_EQ(node->opens, 1);
    bus.run(2);
    EXPECT_EQ(node->opens, 2);
    EXPECT_EQ(mq2k_counters(node->stack).reopens, 1u);
    const auto claims = bus.sent_by(0, 60928);
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].header.source, NODE);
    // Being open again is not enough to be online: the claim has been sent, but the node still has
    // to wait for objections.
    EXPECT_EQ(mq2k_state(node->stack), MQ2K_STATE_CLAIMING);
    bus.run(300);
    EXPECT_EQ(mq2k_state(node->stack), MQ2K_STATE_ONLINE);
}

TEST_F(Stack, AControllerOffTheBusMakesTheNodeOfflineUntilItIsBack) {
    const uint8_t data[8] = {};
    for (int state : {CAN_STATE_WARNING, CAN_STATE_PASSIVE}) {
        node->controller = state;
        // Gives the stack time to notice the controller's state, which it learns by asking the
        // link and not from a failed send.
        bus.run(200);
        EXPECT_EQ(mq2k_state(node->stack), MQ2K_STATE_ONLINE) << "degraded is still usable";
    }
    node->controller = CAN_STATE_BUSOFF;
    bus.run(200);
    EXPECT_EQ(mq2k_state(node->stack), MQ2K_STATE_BUS_DOWN);
    EXPECT_EQ(mq2k_send(node->stack, 255, 65291, data, 8), MQ2K_ERR_NOT_ONLINE);
    bus.clear_log();
    node->controller = CAN_STATE_ACTIVE;
    // Enough for the recovery to be noticed and the claim sent; the claim's waiting time is
    // covered by the 300 ms further down.
    bus.run(200);
    ASSERT_EQ(bus.sent_by(0, 60928).size(), 1u) << "back on the bus, it claims again";
    bus.run(300);
    EXPECT_EQ(mq2k_state(node->stack), MQ2K_STATE_ONLINE);
}

TEST_F(Stack, APortThatDoesNotOpenIsRetriedWithGrowingPauses) {
    TestBus other;
    TestNode* n = other.add(test_name(4), 140);
    n->refuse_open = true;
    other.begin();
    // Twenty seconds of refusals let the pauses between attempts grow before the port is allowed
    // to open.
    other.run(20000);
    EXPECT_EQ(mq2k_state(n->stack), MQ2K_STATE_BUS_DOWN);
    n->refuse_open = false;
    // Passes only if the pause has stopped growing at ten seconds or less. The count is 1 because
    // refused attempts do not add to it.
    other.run(10001);
    EXPECT_EQ(n->opens, 1);
    other.run(300);
    EXPECT_EQ(mq2k_state(n->stack), MQ2K_STATE_ONLINE);
}

TEST_F(Stack, OnlyTablePgnsAndAddressedOrBroadcastFramesReachHandlers) {
    static const int takes = 1;
    // All three PGNs have a handler, so what keeps the last two from arriving is the table and not
    // a handler nobody registered.
    for (uint32_t p : {127488u, 127250u, 130836u})
        mq2k_on_message(node->stack, p, keep, const_cast<int*>(&takes));
    bus.inject(2, 127488, PEER, 255, {1, 2, 3, 4, 5, 6, 7, 8});
    bus.inject(2, 127250, PEER, 255, {1, 2, 3, 4, 5, 6, 7, 8});  // not in the table
    // A whole fast-packet message in one frame: index 0, length 6 and six bytes. It would be
    // complete at once if the table let it in.
    bus.inject(6, 130836, PEER, 255, {0, 6, 1, 2, 3, 4, 5, 6});  // send-only
    bus.inject(6, 59392, PEER, 77, {1, 2, 3, 4, 5, 6, 7, 8});    // for another node
    bus.run(2);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Every frame is routed under one look-up: the installed table's first entry of a PGN decides
// over the stack's own, a handler alone lets nothing pass, and a frame the node drops still
// counts and still tells a node sending from our address that it is ours.
TEST(StackRouting, EachFrameGoesWhereItsTableEntrySays) {
    const std::vector<Mq2kPgnEntry> table = {
        {127488, 2, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
        {127489, 2, MQ2K_FRAMING_FAST, MQ2K_DIR_RECEIVE, 10},
        {65291, 7, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
        {65291, 7, MQ2K_FRAMING_SINGLE, MQ2K_DIR_SEND, 10},  // the first entry decides
        {126464, 6, MQ2K_FRAMING_FAST, MQ2K_DIR_SEND, 10},   // over the stack's own entry
        {130836, 6, MQ2K_FRAMING_FAST, MQ2K_DIR_SEND, 10},
    };
    TestBus bus;
    TestNode* node = bus.add(test_name(12), NODE, table);
    static const int takes = 1;
    // Each PGN used in the cases has a handler, so a message that does not arrive was stopped by
    // the routing.
    for (uint32_t p : {127488u, 127489u, 65291u, 126464u, 130836u, 127250u, 126993u})
        mq2k_on_message(node->stack, p, keep, const_cast<int*>(&takes));
    bus.begin();
    bus.run(300);
    // The last three fields are independent: whether the frame goes as fast packet, whether the
    // handler must get it, and whether the node must answer with its address claim.
    struct Case {
        const char* name;
        uint32_t pgn;
        uint8_t source, dest;
        bool fast, delivered, claims;
    };
    const Case cases[] = {
        {"single frame in the table", 127488, PEER, 255, false, true, false},
        {"fast packet in the table", 127489, PEER, 255, true, true, false},
        {"first of two entries receives", 65291, PEER, 255, false, true, false},
        {"the table's send-only entry over the stack's", 126464, PEER, NODE, true, false, false},
        {"send-only", 130836, PEER, 255, true, false, false},
        {"a handler but no entry", 127250, PEER, 255, false, false, false},
        {"the stack's own entry", 126993, PEER, 255, false, true, false},
        {"addressed to another node", 126464, PEER, 77, true, false, false},
        {"dropped, from our address", 127250, NODE, 255, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_messages.clear();
        bus.clear_log();
        // The counters run on from case to case, so the differences are checked and not the
        // totals.
        const Mq2kCounters before = mq2k_counters(node->stack);
        // Ten bytes are 6 in the first frame and 4 in the second, which is why a fast-packet case
        // adds two to the frames counted.
        const std::vector<uint8_t> payload = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
        if (c.fast) {
            bus.inject_fast(6, c.pgn, c.source, c.dest, payload);
        } else {
            bus.inject(6, c.pgn, c.source, c.dest, {1, 2, 3, 4, 5, 6, 7, 8});
        }
        bus.run(2);
        const Mq2kCounters after = mq2k_counters(node->stack);
        // Counted even for frames that are dropped, while messages_in grows only with a delivery.
        EXPECT_EQ(after.frames_in - before.frames_in, c.fast ? 2u : 1u);
        EXPECT_EQ(after.messages_in - before.messages_in, c.delivered ? 1u : 0u);
        ASSERT_EQ(g_messages.size(), c.delivered ? 1u : 0u);
        if (c.delivered && c.fast) {
            EXPECT_EQ(g_messages[0], payload);
        }
        // A frame from address 128 means that another node uses ours, and the claim is the reply
        // to it. PGN 127250 has no entry here, so this shows that the source is looked at before
        // the frame is dropped.
        EXPECT_EQ(bus.sent_by(0, MQ2K_PGN_ADDRESS_CLAIM).size(), c.claims ? 1u : 0u);
    }
}

}  // namespace
