// A node of the test's own on the simulated bus of a running "helmsim run": it sends frames
// from its address and keeps every frame it heard, so that a wait also finds what came while
// the test waited for something else.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "can/canport.h"
#include "n2k/mq2k_id.h"

class BusMonitor {
  public:
    // Connects to ROOT/run/can1 once helmsim has made it; address is the monitor's source.
    explicit BusMonitor(const std::string& root, uint8_t address = 0x70);
    ~BusMonitor();
    BusMonitor(const BusMonitor&) = delete;
    BusMonitor& operator=(const BusMonitor&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Frames from now on only.
    void forget();
    // Waits up to ms for a frame that satisfies want, among those heard since the last forget
    // and those still to come; the time it was heard in *at_us.
    bool wait(const std::function<bool(const Mq2kHeader&, const CanFrame&)>& want, int ms,
              CanFrame* out = nullptr, uint64_t* at_us = nullptr);
    // False when the bus did not take the frame.
    bool send(uint8_t priority, uint32_t pgn, uint8_t dest, std::vector<uint8_t> data);
    // Reads what has come, waiting up to timeout_ms for the first of it.
    void drain(int timeout_ms);
    // Every frame heard since the last forget, in order.
    struct Heard {
        CanFrame frame;
        uint64_t at_us;
    };
    const std::vector<Heard>& heard() const { return heard_; }
    // What has come since the last look (read without waiting), handed over and forgotten.
    std::vector<Heard> take();

  private:
    int fd_ = -1;
    uint8_t address_;
    std::vector<Heard> heard_;
};
