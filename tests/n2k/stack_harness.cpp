/*
 * Simulates a CAN bus in memory, so that several protocol stacks can talk to each other on one
 * shared millisecond clock. Nodes are added first, then begin() starts their stacks and run()
 * moves time on. What a stack sends goes through link_send to post(), which logs it and queues it
 * for the other open nodes, and run() feeds those queues into the stacks. Injected frames take the
 * same path without belonging to a node.
 */
#include "tests/n2k/stack_harness.h"

#include <cstring>

#include "n2k/mq2k_fast_packet.h"

TestBus::~TestBus() {
    // The stacks go first, while the nodes their links point to still exist.
    for (auto& n : nodes_)
        mq2k_destroy(n->stack);
}

TestNode* TestBus::add(uint64_t name, uint8_t address, const std::vector<Mq2kPgnEntry>& table,
                       const uint16_t* given) {
    // Each node has its own allocation because its address is the link's context and must stay the
    // same when the vector grows.
    auto node = std::make_unique<TestNode>();
    node->bus = this;
    node->index = static_cast<int>(nodes_.size());
    uint16_t pools[MQ2K_POOL_COUNT];
    mq2k_pool_requirements(pools, table.data(), table.size(), 1);
    // Sizes passed by the caller are used as they are, which allows a test to run short; otherwise
    // each pool gets 8 more than the table requires.
    for (int i = 0; i < MQ2K_POOL_COUNT; ++i)
        pools[i] = given != nullptr ? given[i] : static_cast<uint16_t>(pools[i] + 8);
    const Mq2kLink link = {node.get(), link_open, link_close, link_send, link_receive, link_state};
    node->stack = mq2k_create(pools, link, 1);
    if (!table.empty()) mq2k_install_table(node->stack, table.data(), table.size());
    mq2k_set_name(node->stack, name, address);
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
}

void TestBus::begin() {
    for (auto& n : nodes_)
        mq2k_begin(n->stack, now_);
}

void TestBus::run(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
        // Frames sent while delivering join the queues and go out in the same millisecond.
        for (bool any = true; any;) {
            any = false;
            for (auto& n : nodes_) {
                while (!n->inbox.empty()) {
                    // Copied before the pop, which would leave a reference to the front dangling.
                    const CanFrame f = n->inbox.front();
                    n->inbox.pop_front();
                    mq2k_input_frame(n->stack, f, now_);
                    any = true;
                }
            }
        }
        for (auto& n : nodes_) {
            mq2k_step(n->stack, now_);
            // Stops at zero, since a plain unsigned subtraction would wrap.
            n->tx_held = n->tx_held > n->tx_per_ms ? n->tx_held - n->tx_per_ms : 0;
        }
        ++now_;
    }
}

void TestBus::post(int from, const CanFrame& frame) {
    log_.push_back({from, now_, mq2k_id_decode(frame.id), frame});
    for (auto& n : nodes_) {
        // A sender doesn't hear itself. Injected frames come from -1, which matches no index, so
        // every open node gets them.
        if (n->index != from && n->open) n->inbox.push_back(frame);
    }
}

void TestBus::inject(uint8_t priority, uint32_t pgn, uint8_t source, uint8_t dest,
                     std::vector<uint8_t> data) {
    CanFrame f{};
    f.id = mq2k_id_encode({priority, pgn, source, dest});
    f.extended = 1;
    f.length = static_cast<uint8_t>(data.size() > 8 ? 8 : data.size());
    std::memcpy(f.data, data.data(), f.length);
    post(-1, f);
}

void TestBus::inject_fast(uint8_t priority, uint32_t pgn, uint8_t source, uint8_t dest,
                          const std::vector<uint8_t>& message, uint8_t sequence, int frames) {
    const int total = mq2k_fp_frame_count(message.size());
    // A positive count below the total cuts the message short; any other value sends it whole.
    const int count = frames > 0 && frames < total ? frames : total;
    for (int i = 0; i < count; ++i) {
        uint8_t f[8];
        mq2k_fp_frame(message.data(), message.size(), sequence, static_cast<uint8_t>(i), f);
        inject(priority, pgn, source, dest, std::vector<uint8_t>(f, f + 8));
    }
}

std::vector<BusFrame> TestBus::sent_by(int node, uint32_t pgn) const {
    std::vector<BusFrame> out;
    for (const BusFrame& f : log_) {
        if (f.from == node && (pgn == 0 || f.header.pgn == pgn)) out.push_back(f);
    }
    return out;
}

int TestBus::link_open(void* context) {
    auto* n = static_cast<TestNode*>(context);
    if (n->refuse_open) return -1;
    n->open = true;
    n->opens++;
    return 0;
}

void TestBus::link_close(void* context) {
    auto* n = static_cast<TestNode*>(context);
    n->open = false;
    n->inbox.clear();
}

int TestBus::link_send(void* context, const CanFrame* frame) {
    auto* n = static_cast<TestNode*>(context);
    if (!n->open || n->fail_sends) return -1;
    if (n->tx_capacity > 0) {
        // With a capacity of 2, the third send before the next drain fails.
        if (n->tx_held >= n->tx_capacity) return -1;
        n->tx_held++;
    }
    n->bus->post(n->index, *frame);
    return 0;
}

// Frames enter through mq2k_input_frame in run(), so there is never one to fetch here.
int TestBus::link_receive(void*, CanFrame*, uint32_t) {
    return -1;
}

int TestBus::link_state(void* context) {
    return static_cast<TestNode*>(context)->controller;
}

std::vector<uint8_t> bytes_of(const CanFrame& f) {
    return std::vector<uint8_t>(f.data, f.data + f.length);
}

// The unique number fills the lowest 21 bits. With the rest equal, the smaller number makes the
// smaller NAME, which wins an address claim.
uint64_t test_name(uint32_t unique, uint16_t manufacturer) {
    return (unique & 0x1FFFFFu) | (static_cast<uint64_t>(manufacturer & 0x7FF) << 21) |
           (static_cast<uint64_t>(130) << 40) | (static_cast<uint64_t>(120) << 49) |
           (static_cast<uint64_t>(4) << 60) | (1ull << 63);
}

// Reassembles logged frames in their order. Time stays at 0 throughout, so gaps between frames
// play no part.
std::vector<std::vector<uint8_t>> fast_packet_messages(const std::vector<BusFrame>& frames) {
    Mq2kFastPacketSlot slots[4] = {};
    Mq2kFastPacketTable t{slots, 4, 0, 0, 0};
    std::vector<std::vector<uint8_t>> out;
    for (const BusFrame& f : frames) {
        Mq2kFastPacketDone done{};
        if (mq2k_fp_receive(&t, f.header.source, f.header.pgn, f.frame.data, f.frame.length, 0,
                            &done))
            out.emplace_back(done.data, done.data + done.length);
    }
    return out;
}
