// Stack instances on an in-memory bus, stepped millisecond by millisecond on a virtual clock,
// and a scripted peer that injects frames and reads what the nodes sent.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "can/canport.h"
#include "n2k/mq2k.h"

struct BusFrame {
    int from;  // node index, or -1 for the scripted peer
    uint32_t at_ms;
    Mq2kHeader header;
    CanFrame frame;
};

class TestBus;

struct TestNode {
    TestBus* bus = nullptr;
    int index = 0;
    Mq2kStack* stack = nullptr;
    std::deque<CanFrame> inbox;
    bool open = false;
    bool fail_sends = false;  // the controller refuses frames
    // A controller whose queue holds tx_capacity frames (0: no limit) and gets tx_per_ms of them
    // onto the bus each millisecond; a send to a full queue fails.
    int tx_capacity = 0;
    int tx_per_ms = 2;
    int tx_held = 0;
    bool refuse_open = false;
    int controller = CAN_STATE_ACTIVE;
    int opens = 0;
};

class TestBus {
  public:
    TestBus() = default;
    ~TestBus();
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;

    // A node with a NAME and preferred address, a table, not yet begun; its pools are what the
    // table needs and a margin, unless given.
    TestNode* add(uint64_t name, uint8_t address, const std::vector<Mq2kPgnEntry>& table = {},
                  const uint16_t* pools = nullptr);
    // Begins every node (opens its link and claims).
    void begin();
    // Advances the clock, delivering frames and stepping every node each millisecond.
    void run(uint32_t ms);

    // The scripted peer sends a frame from source.
    void inject(uint8_t priority, uint32_t pgn, uint8_t source, uint8_t dest,
                std::vector<uint8_t> data);
    // The peer sends a frame as it stands (remote, 11-bit, any length).
    void inject_frame(const CanFrame& frame) { post(-1, frame); }
    // The peer sends a message as fast-packet frames with a sequence counter; frames > 0 sends
    // only that many of them (a message cut short).
    void inject_fast(uint8_t priority, uint32_t pgn, uint8_t source, uint8_t dest,
                     const std::vector<uint8_t>& message, uint8_t sequence = 0, int frames = 0);
    // Frames sent by a node (or -1: the peer) since the log was last cleared, optionally of
    // one PGN.
    std::vector<BusFrame> sent_by(int node, uint32_t pgn = 0) const;
    void clear_log() { log_.clear(); }
    const std::vector<BusFrame>& log() const { return log_; }
    uint32_t now() const { return now_; }

    // Link callbacks.
    static int link_open(void* context);
    static void link_close(void* context);
    static int link_send(void* context, const CanFrame* frame);
    static int link_receive(void* context, CanFrame* frame, uint32_t timeout_ms);
    static int link_state(void* context);

  private:
    void post(int from, const CanFrame& frame);
    uint32_t now_ = 100000;
    std::vector<std::unique_ptr<TestNode>> nodes_;
    std::vector<BusFrame> log_;
};

std::vector<uint8_t> bytes_of(const CanFrame& f);
// The fast-packet messages reassembled from frames (of one PGN and sender).
std::vector<std::vector<uint8_t>> fast_packet_messages(const std::vector<BusFrame>& frames);
// NAME fields for tests: unique number, manufacturer, device function and class.
uint64_t test_name(uint32_t unique, uint16_t manufacturer = 0x1AB);
