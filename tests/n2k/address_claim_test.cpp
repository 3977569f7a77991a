// Address claim between stack instances and against a scripted peer.
#include <gtest/gtest.h>

#include "n2k/mq2k.h"
#include "n2k/mq2k_claim.h"
#include "tests/n2k/stack_harness.h"

namespace {

// Builds the claim payload with the stack's own writer, so a NAME can be compared with what a node
// sent or injected as a peer's claim without spelling out its byte order here.
std::vector<uint8_t> name_bytes(uint64_t name) {
    std::vector<uint8_t> b(8);
    mq2k_name_write(name, b.data());
    return b;
}

// Shared by the tests that register record. They clear it before bus.begin(), because they read
// events by position and those of an earlier test would shift the indices.
std::vector<Mq2kClaim> g_events;
void record(void*, const Mq2kClaim* c) {
    g_events.push_back(*c);
}

TEST(AddressClaim, ClaimsThePreferredAddressAndStaysSilentForTheHold) {
    TestBus bus;
    TestNode* n = bus.add(test_name(1), 130);
    bus.begin();
    const auto claims = bus.sent_by(0, MQ2K_PGN_ADDRESS_CLAIM);
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].header.source, 130);
    EXPECT_EQ(claims[0].header.destination, 255);
    EXPECT_EQ(bytes_of(claims[0].frame), name_bytes(test_name(1)));

    const uint8_t data[3] = {1, 2, 3};
    // The two runs bracket the end of the hold: after 249 ms the node must still be claiming,
    // after 251 ms in total it must be online. A shorter or longer hold fails one of the two
    // checks.
    bus.run(249);
    EXPECT_EQ(mq2k_state(n->stack), MQ2K_STATE_CLAIMING);
    EXPECT_EQ(mq2k_send(n->stack, 255, 59904, data, 3), MQ2K_ERR_NOT_ONLINE);
    EXPECT_EQ(bus.log().size(), 1u) << "nothing but the claim during the hold";
    bus.run(2);
    EXPECT_EQ(mq2k_state(n->stack), MQ2K_STATE_ONLINE);
    EXPECT_EQ(mq2k_send(n->stack, 255, 59904, data, 3), MQ2K_OK);
}

TEST(AddressClaim, TheLowerNameKeepsAContestedAddress) {
    // Both orders matter: a newcomer with the lower NAME has to push out a node that is already
    // online, and a newcomer with the higher NAME has to give way to it.
    for (bool low_first : {false, true}) {
        SCOPED_TRACE(low_first ? "the lower NAME was there first" : "the higher NAME was first");
        TestBus bus;
        const uint64_t low = test_name(5), high = test_name(9);
        TestNode* first = bus.add(low_first ? low : high, 128);
        // Each node is begun by itself instead of through bus.begin(), so that the second one
        // joins only after the first has run 300 ms, past its hold, and owns the address.
        mq2k_begin(first->stack, bus.now());
        bus.run(300);
        TestNode* second = bus.add(low_first ? high : low, 128);
        mq2k_begin(second->stack, bus.now());
        // Long enough for the contest and for the loser's fresh hold at its new address, so that
        // both nodes can be checked as online.
        bus.run(600);
        TestNode* winner = low_first ? first : second;
        TestNode* loser = low_first ? second : first;
        EXPECT_EQ(mq2k_address(winner->stack), 128);
        EXPECT_NE(mq2k_address(loser->stack), 128);
        EXPECT_LE(mq2k_address(loser->stack), MQ2K_ADDRESS_MAX);
        EXPECT_EQ(mq2k_state(winner->stack), MQ2K_STATE_ONLINE);
        EXPECT_EQ(mq2k_state(loser->stack), MQ2K_STATE_ONLINE);
        // The loser's last claim is for its new address.
        const auto claims = bus.sent_by(loser->index, MQ2K_PGN_ADDRESS_CLAIM);
        EXPECT_EQ(claims.back().header.source, mq2k_address(loser->stack));
        // Exactly one loss: the first address the loser tried after 128 was free, and the winner's
        // defence was not counted a second time.
        EXPECT_EQ(mq2k_counters(loser->stack).claims_lost, 1u);
    }
}

// A port reopened after a failed send receives what the old socket still held, the node's
// own claims among them: claimed and while claiming again, they move it nowhere.
TEST(AddressClaim, ItsOwnClaimHeardAgainIsNoContest) {
    TestBus bus;
    TestNode* n = bus.add(test_name(7), 128);
    bus.begin();
    bus.run(300);
    bus.clear_log();
    bus.inject(6, MQ2K_PGN_ADDRESS_CLAIM, 128, 255, name_bytes(test_name(7)));
    bus.run(5);
    EXPECT_TRUE(bus.sent_by(0).empty()) << "nothing to defend";

    const uint8_t data[8] = {};
    // One failed send is enough to make the stack open its port again: after 1001 ms the open
    // count stands at 2, the first being the one at the start.
    n->fail_sends = true;
    EXPECT_EQ(mq2k_send_now(n->stack, 255, 59904, data, 3), MQ2K_ERR_SEND);
    n->fail_sends = false;
    bus.run(1001);
    ASSERT_EQ(n->opens, 2);
    // The echoes come 0, 50 and 100 ms after that run, early enough to meet the new claim's hold.
    // The 300 ms that follow let the hold run out before the state is read.
    for (int i = 0; i < 3; ++i) {
        bus.inject(6, MQ2K_PGN_ADDRESS_CLAIM, 128, 255, name_bytes(test_name(7)));
        bus.run(50);
    }
    bus.run(300);
    EXPECT_EQ(mq2k_address(n->stack), 128);
    EXPECT_EQ(mq2k_state(n->stack), MQ2K_STATE_ONLINE);
    EXPECT_EQ(mq2k_counters(n->stack).claims_lost, 0u);
    for (const BusFrame& f : bus.sent_by(0, MQ2K_PGN_ADDRESS_CLAIM))
        EXPECT_EQ(f.header.source, 128);
}

TEST(AddressClaim, WithNoAddressLeftTheNodeSitsAt254AndOnlyClaims) {
    TestBus bus;
    // The NAME is higher than each one injected below, test_name(0) to test_name(251), so this
    // node loses every contest.
    TestNode* n = bus.add(test_name(1000), 128);
    mq2k_on_claim_ex(n->stack, record, nullptr);
    g_events.clear();
    bus.begin();
    bus.run(1);
    // Every address is claimed by a NAME that beats ours, 128 first: each time the node moves
    // on, the next claim takes its new address too.
    for (int k = 0; k <= MQ2K_ADDRESS_MAX; ++k) {
        // The addresses run from 0 to 251, so the walk wraps as the node's own search does: k = 0
        // gives 128, k = 123 gives 251, k = 124 gives 0 and k = 251 gives 127.
        const int a = (128 + k) % (MQ2K_ADDRESS_MAX + 1);
        bus.inject(6, MQ2K_PGN_ADDRESS_CLAIM, static_cast<uint8_t>(a), 255,
                   name_bytes(test_name(static_cast<uint32_t>(a))));
        // One millisecond is far less than the hold, so the node is pushed on before it ever gets
        // online. That is why nothing but claims may show up in its log.
        bus.run(1);
    }
    bus.run(300);
    EXPECT_EQ(mq2k_state(n->stack), MQ2K_STATE_CANNOT_CLAIM);
    EXPECT_EQ(mq2k_address(n->stack), MQ2K_ADDRESS_NULL);
    const auto claims = bus.sent_by(0, MQ2K_PGN_ADDRESS_CLAIM);
    // 252 addresses from 0 to 251 give 252 claims, and the cannot-claim from address 254 makes
    // 253.
    EXPECT_EQ(claims.size(), 253u) << "one claim per address, then the cannot-claim";
    EXPECT_EQ(claims.back().header.source, MQ2K_ADDRESS_NULL);
    EXPECT_EQ(bus.sent_by(0).size(), claims.size()) << "nothing but claims";
    EXPECT_EQ(g_events.back().event, MQ2K_CLAIM_CANNOT);

    // A requested PGN travels low byte first: 14 F0 01 is 0x1F014, or 126996, and the 00 EE 00
    // used below is 0xEE00, or 60928, the address claim.
    const uint8_t data[3] = {0x14, 0xF0, 0x01};
    EXPECT_EQ(mq2k_send(n->stack, 255, 59904, data, 3), MQ2K_ERR_NOT_ONLINE);
    bus.clear_log();
    bus.inject(6, 59904, 40, 255, {0x14, 0xF0, 0x01});  // product information: not answered
    bus.inject(6, 59904, 40, 255, {0x00, 0xEE, 0x00});  // address claims: cannot claim
    bus.run(200);
    const auto sent = bus.sent_by(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header.pgn, MQ2K_PGN_ADDRESS_CLAIM);
    EXPECT_EQ(sent[0].header.source, MQ2K_ADDRESS_NULL);
    // Index -1 selects the injected frames, the last of which is the request for claims. The
    // cannot-claim answer may be held back for up to the maximum delay, with one millisecond of
    // slack here.
    EXPECT_LE(sent[0].at_ms - bus.sent_by(-1).back().at_ms, MQ2K_CLAIM_MAX_DELAY_MS + 1);
}

TEST(AddressClaim, AnswersRequestsReclaimsOnANewNameAndReportsClaims) {
    TestBus bus;
    TestNode* n = bus.add(test_name(1), 129);
    mq2k_on_claim_ex(n->stack, record, nullptr);
    g_events.clear();
    bus.begin();
    bus.run(300);
    bus.inject(6, MQ2K_PGN_ADDRESS_CLAIM, 33, 255, name_bytes(test_name(77)));
    bus.run(5);
    ASSERT_GE(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].event, MQ2K_CLAIM_OURS);
    EXPECT_EQ(g_events[0].address, 129);
    EXPECT_EQ(g_events[1].event, MQ2K_CLAIM_SEEN);
    EXPECT_EQ(g_events[1].address, 33);
    EXPECT_EQ(g_events[1].name, test_name(77));

    // A request to everybody and one to the node's own address must each bring exactly one claim.
    // The log is cleared in each round so that the answers are counted apart.
    for (uint8_t dest : {uint8_t{255}, uint8_t{129}}) {
        bus.clear_log();
        bus.inject(6, 59904, 33, dest, {0x00, 0xEE, 0x00});
        bus.run(5);
        const auto claims = bus.sent_by(0, MQ2K_PGN_ADDRESS_CLAIM);
        ASSERT_EQ(claims.size(), 1u) << "request to " << int(dest);
        EXPECT_EQ(claims[0].header.source, 129);
    }
    bus.clear_log();
    bus.inject(6, 59904, 33, 77, {0x00, 0xEE, 0x00});  // to another node
    bus.run(5);
    EXPECT_TRUE(bus.sent_by(0).empty());

    // A new NAME has to be claimed at once, and the node is off the network again until another
    // hold has passed. The log still starts at the last clear, so the one claim found is this one.
    mq2k_set_name(n->stack, test_name(2), 131);
    bus.run(1);
    const auto claims = bus.sent_by(0, MQ2K_PGN_ADDRESS_CLAIM);
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].header.source, 131);
    EXPECT_EQ(bytes_of(claims[0].frame), name_bytes(test_name(2)));
    EXPECT_EQ(mq2k_state(n->stack), MQ2K_STATE_CLAIMING);
    bus.run(300);
    EXPECT_EQ(mq2k_state(n->stack), MQ2K_STATE_ONLINE);
}

TEST(AddressClaim, RepeatedClaimsOnOurAddressAreDefendedFrameForFrame) {
    TestBus bus;
    TestNode* n = bus.add(test_name(3), 128);
    bus.begin();
    bus.run(300);
    bus.clear_log();
    // NAME 900 loses to NAME 3, so the address stays put. The 100 claims arrive within one second
    // and each gets its own answer: the once-a-second limit of the next test must not apply to
    // real contests.
    for (int i = 0; i < 100; ++i) {
        bus.inject(6, MQ2K_PGN_ADDRESS_CLAIM, 128, 255, name_bytes(test_name(900)));
        bus.run(10);
    }
    EXPECT_EQ(mq2k_address(n->stack), 128);
    EXPECT_EQ(mq2k_state(n->stack), MQ2K_STATE_ONLINE);
    EXPECT_EQ(bus.sent_by(0, MQ2K_PGN_ADDRESS_CLAIM).size(), 100u);
}

TEST(AddressClaim, TrafficFromOurAddressIsAnsweredWithOurClaimAtMostOnceASecond) {
    TestBus bus;
    bus.add(test_name(3), 128);
    bus.begin();
    bus.run(300);
    bus.clear_log();
    // 30 frames 100 ms apart span 3 seconds. One answer a second gives 3, at about 0, 1000 and
    // 2000 ms; the upper bound leaves room for one more.
    for (int i = 0; i < 30; ++i) {
        bus.inject(2, 127488, 128, 255, {0, 1, 2, 3, 4, 5, 6, 7});
        bus.run(100);
    }
    const auto claims = bus.sent_by(0, MQ2K_PGN_ADDRESS_CLAIM);
    EXPECT_GE(claims.size(), 3u);
    EXPECT_LE(claims.size(), 4u);
}

}  // namespace
