// Two stack instances in one process with their real threads, joined by a socket pair that
// carries frames in the kernel's layout.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "can/can_io.h"
#include "n2k/mq2k.h"
#include "n2k/mq2k_fast_packet.h"
#include "os/clock.h"
#include "os/thread.h"
#include "tests/n2k/stack_harness.h"

namespace {

// The context that each driver callback gets as its void pointer. The stacks keep using it until
// they are destroyed, so it has to outlive them; the test holds both ends as locals.
struct PairEnd {
    int fd = -1;
};

int end_open(void*) {
    return 0;
}
void end_close(void*) {}
int end_send(void* c, const CanFrame* f) {
    return can_io_write(static_cast<PairEnd*>(c)->fd, *f);
}
int end_receive(void* c, CanFrame* f, uint32_t timeout_ms) {
    const int fd = static_cast<PairEnd*>(c)->fd;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout_ms)) <= 0) return -1;
    return can_io_read(fd, f, nullptr, nullptr) ? 0 : -1;
}
int end_state(void*) {
    return CAN_STATE_ACTIVE;
}
// The batch receive, as the display's port gives it; notes the largest batch it handed over.
std::atomic<int> g_largest_batch{0};
int end_receive_many(void* c, CanFrame* frames, int capacity, uint32_t timeout_ms) {
    const int fd = static_cast<PairEnd*>(c)->fd;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout_ms)) <= 0) return 0;
    const int n = can_io_read_many(fd, frames, capacity, nullptr, nullptr);
    if (n > g_largest_batch.load()) g_largest_batch = n;
    return n;
}

std::atomic<int> g_engine_messages{0};
std::atomic<uint32_t> g_last_length{0};
int on_engine(const Mq2kMessage* m) {
    // The length is stored before the count goes up, so a test thread that has seen count 20 reads
    // the length of the twentieth message, not of an earlier one.
    g_last_length = m->length;
    g_engine_messages++;
    return 1;
}
std::atomic<int> g_product_infos{0};
int on_product(const Mq2kMessage* m) {
    if (m->length == MQ2K_PRODUCT_INFO_LENGTH) g_product_infos++;
    return 1;
}

// The condition is tested before the clock, so one that already holds succeeds even with ms of 0.
// The unsigned difference stays right when the millisecond counter wraps.
bool wait_for(const std::function<bool()>& done, uint32_t ms) {
    const uint32_t start = clock_ms();
    while (!done()) {
        if (clock_ms() - start > ms) return false;
        os_sleep_ms(5);
    }
    return true;
}

TEST(StackThreads, TwoInstancesClaimTalkAndStop) {
    int sv[2];
    // SOCK_SEQPACKET keeps message boundaries, so one write arrives as one read and frames cannot
    // run together.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, sv), 0);
    PairEnd a{sv[0]}, b{sv[1]};
    const Mq2kPgnEntry table[] = {{127489, 2, MQ2K_FRAMING_FAST, MQ2K_DIR_BOTH, 10}};
    uint16_t pools[MQ2K_POOL_COUNT];
    mq2k_pool_requirements(pools, table, 1, 1);
    Mq2kStack* display =
        mq2k_create(pools, {&a, end_open, end_close, end_send, end_receive, end_state}, 1);
    Mq2kStack* engine =
        mq2k_create(pools, {&b, end_open, end_close, end_send, end_receive, end_state}, 1);
    ASSERT_NE(display, nullptr);
    ASSERT_NE(engine, nullptr);
    mq2k_install_table(display, table, 1);
    mq2k_install_table(engine, table, 1);
    mq2k_set_name(display, test_name(1), 128);
    mq2k_set_name(engine, test_name(2), 128);  // both want 128; the display's NAME is lower
    Mq2kProductInfo info{};
    info.database_version = 2100;
    mq2k_set_product_info(engine, info);
    mq2k_on_message(display, 127489, on_engine, nullptr);
    mq2k_on_message(display, 126996, on_product, nullptr);
    ASSERT_TRUE(mq2k_start(display));
    ASSERT_TRUE(mq2k_start(engine));

    EXPECT_TRUE(wait_for(
        [&] {
            // Being online is not enough: the engine must also have given up 128, or the wait
            // could end before the address conflict is settled.
            return mq2k_state(display) == MQ2K_STATE_ONLINE &&
                   mq2k_state(engine) == MQ2K_STATE_ONLINE && mq2k_address(engine) != 128;
        },
        3000));
    EXPECT_EQ(mq2k_address(display), 128);

    uint8_t data[26];
    std::memset(data, 0x42, sizeof data);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(mq2k_send(engine, 255, 127489, data, sizeof data), MQ2K_OK);
        os_sleep_ms(2);
    }
    EXPECT_TRUE(wait_for([] { return g_engine_messages.load() == 20; }, 2000));
    EXPECT_EQ(g_last_length.load(), 26u);

    // The engine's address is asked for afresh, since it lost 128 to the display.
    EXPECT_EQ(mq2k_request(display, mq2k_address(engine), 126996), MQ2K_OK);
    EXPECT_TRUE(wait_for([] { return g_product_infos.load() >= 1; }, 2000));

    // Both stacks go before the descriptors are closed, because their callbacks use these until
    // then.
    mq2k_destroy(display);
    mq2k_destroy(engine);
    close(sv[0]);
    close(sv[1]);
}

constexpr uint32_t PGN_LONG = 126720;
struct Received {
    std::atomic<int> broadcasts{0};
    std::atomic<int> addressed{0};
    std::atomic<int> wrong{0};
};
Received g_long[2];
int on_long(const Mq2kMessage* m) {
    Received& r = g_long[*static_cast<const int*>(m->context)];
    bool right = true;
    for (uint16_t i = 0; i < m->length; ++i)
        right = right && m->data[i] == static_cast<uint8_t>(i ^ m->length);
    if (!right) r.wrong++;
    (m->destination == 255 ? r.broadcasts : r.addressed)++;
    return 1;
}

// Transport sessions both ways at once, by broadcast and by connection, between two instances
// with their threads: the sessions live under the stack's lock, taken by the input thread for
// the frames that come and by the output thread for the packets that go.
TEST(StackThreads, TransportSessionsRunBothWaysAtOnce) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, sv), 0);
    PairEnd a{sv[0]}, b{sv[1]};
    const Mq2kPgnEntry table[] = {{PGN_LONG, 6, MQ2K_FRAMING_TRANSPORT, MQ2K_DIR_BOTH, 0}};
    uint16_t pools[MQ2K_POOL_COUNT];
    mq2k_pool_requirements(pools, table, 1, 1);
    // Room for a session of each kind at once; with less, a busy receiver refuses a connection
    // and the message is lost, as the protocol allows, whenever the timing brings them together.
    pools[MQ2K_POOL_TP_BUFFERS] = 4;
    Mq2kStack* nodes[2] = {
        mq2k_create(pools, {&a, end_open, end_close, end_send, end_receive, end_state}, 1),
        mq2k_create(pools, {&b, end_open, end_close, end_send, end_receive, end_state}, 1)};
    static const int index[2] = {0, 1};
    for (int i = 0; i < 2; ++i) {
        g_long[i].broadcasts = g_long[i].addressed = g_long[i].wrong = 0;
        ASSERT_NE(nodes[i], nullptr);
        mq2k_install_table(nodes[i], table, 1);
        mq2k_set_name(nodes[i], test_name(10 + i), static_cast<uint8_t>(128 + i));
        mq2k_on_message(nodes[i], PGN_LONG, on_long, const_cast<int*>(&index[i]));
        ASSERT_TRUE(mq2k_start(nodes[i]));
    }
    ASSERT_TRUE(wait_for(
        [&] {
            return mq2k_state(nodes[0]) == MQ2K_STATE_ONLINE &&
                   mq2k_state(nodes[1]) == MQ2K_STATE_ONLINE;
        },
        3000));
    // Each node sends two broadcasts and two messages to the other; the stack queues what waits
    // for a session to end.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 2; ++i) {
            std::vector<uint8_t> m(static_cast<size_t>(40 + 100 * round + i));
            for (size_t k = 0; k < m.size(); ++k)
                m[k] = static_cast<uint8_t>(k ^ m.size());
            ASSERT_EQ(mq2k_send(nodes[i], 255, PGN_LONG, m.data(), m.size()), MQ2K_OK);
            ASSERT_EQ(mq2k_send(nodes[i], mq2k_address(nodes[1 - i]), PGN_LONG, m.data(), m.size()),
                      MQ2K_OK);
        }
    }
    EXPECT_TRUE(wait_for(
        [] {
            return g_long[0].broadcasts == 2 && g_long[0].addressed == 2 &&
                   g_long[1].broadcasts == 2 && g_long[1].addressed == 2;
        },
        10000));
    EXPECT_EQ(g_long[0].wrong + g_long[1].wrong, 0);
    for (Mq2kStack* n : nodes) {
        EXPECT_EQ(mq2k_counters(n).transport_failed, 0u);
        mq2k_destroy(n);
    }
    close(sv[0]);
    close(sv[1]);
}

// Frames that waited together are handled in the order they came and every one of them: single
// frames and fast packets mixed, as a busy bus leaves them for one wakeup.
std::vector<uint32_t> g_order;  // input thread, read after the stack is gone
std::atomic<int> g_batched{0};
int on_batched(const Mq2kMessage* m) {
    g_order.push_back(static_cast<uint32_t>(m->data[1]) | (static_cast<uint32_t>(m->length) << 8));
    g_batched++;
    return 1;
}

TEST(StackThreads, FramesWaitingTogetherAreHandledInOrderAndAll) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, sv), 0);
    PairEnd a{sv[0]};
    const Mq2kPgnEntry table[] = {{127488, 2, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
                                  {127489, 2, MQ2K_FRAMING_FAST, MQ2K_DIR_RECEIVE, 10}};
    uint16_t pools[MQ2K_POOL_COUNT];
    mq2k_pool_requirements(pools, table, 2, 1);
    Mq2kLink link{&a, end_open, end_close, end_send, end_receive, end_state};
    link.receive_many = end_receive_many;
    Mq2kStack* display = mq2k_create(pools, link, 1);
    ASSERT_NE(display, nullptr);
    mq2k_install_table(display, table, 2);
    mq2k_set_name(display, test_name(3), 128);
    mq2k_on_message(display, 127488, on_batched, nullptr);
    mq2k_on_message(display, 127489, on_batched, nullptr);
    g_order.clear();
    g_batched = 0;
    g_largest_batch = 0;
    // Everything is waiting before the input thread's first wait: every third message is a
    // fast packet of 26 bytes (4 frames), the others single frames; each carries its number.
    constexpr int kMessages = 60;
    uint8_t sequence = 0;
    for (int i = 0; i < kMessages; ++i) {
        CanFrame f{};
        f.extended = 1;
        f.length = 8;
        if (i % 3 == 2) {
            f.id = mq2k_id_encode({2, 127489, 0x20, 255});
            uint8_t m[26];
            std::memset(m, 0xFF, sizeof m);
            m[1] = static_cast<uint8_t>(i);
            for (uint8_t k = 0; k < mq2k_fp_frame_count(sizeof m); ++k) {
                mq2k_fp_frame(m, sizeof m, sequence, k, f.data);
                ASSERT_EQ(can_io_write(sv[1], f), 0);
            }
            sequence = static_cast<uint8_t>((sequence + 1) & 7);
        } else {
            f.id = mq2k_id_encode({2, 127488, 0x20, 255});
            const uint8_t d[8] = {0, static_cast<uint8_t>(i), 0, 0xFF, 0xFF, 0, 0xFF, 0xFF};
            std::memcpy(f.data, d, 8);
            ASSERT_EQ(can_io_write(sv[1], f), 0);
        }
    }
    ASSERT_TRUE(mq2k_start(display));
    EXPECT_TRUE(wait_for([] { return g_batched.load() == kMessages; }, 5000));
    const Mq2kCounters counters = mq2k_counters(display);
    EXPECT_EQ(counters.frames_in, 40u + 20u * 4u);
    EXPECT_EQ(counters.messages_in, static_cast<uint32_t>(kMessages));
    EXPECT_EQ(counters.fast_packet_dropped, 0u);
    mq2k_destroy(display);
    ASSERT_EQ(g_order.size(), static_cast<size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_order[static_cast<size_t>(i)] & 0xFF, static_cast<uint32_t>(i));
        EXPECT_EQ(g_order[static_cast<size_t>(i)] >> 8, i % 3 == 2 ? 26u : 8u);
    }
    EXPECT_GT(g_largest_batch.load(), 1) << "the frames were taken in batches";
    close(sv[0]);
    close(sv[1]);
}

}  // namespace
