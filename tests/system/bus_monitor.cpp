/*
 * Records bus traffic into one list, heard_, that the waiting and collecting calls consume. drain
 * is the only reader of the socket; forget, wait and take call it and then work on the list.
 */
#include "tests/system/bus_monitor.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "can/can_io.h"
#include "can/simbus.h"
#include "tests/system/system_support.h"

BusMonitor::BusMonitor(const std::string& root, uint8_t address) : address_(address) {
    const std::string path = root + "/run/can1";
    struct stat st {};
    // Allows about a second, 500 tries of 2 ms, for the bus socket to appear.
    for (int i = 0; i < 500 && stat(path.c_str(), &st) != 0; ++i)
        sleep_ms(2);
    fd_ = simbus_connect(path.c_str(), "systemtest");
}

BusMonitor::~BusMonitor() {
    if (fd_ >= 0) close(fd_);
}

void BusMonitor::forget() {
    // Frames still queued in the socket are read first, or they would count as new after the
    // clear.
    drain(0);
    heard_.clear();
}

bool BusMonitor::wait(const std::function<bool(const Mq2kHeader&, const CanFrame&)>& want, int ms,
                      CanFrame* out, uint64_t* at_us) {
    const uint64_t end = monotonic_us() + static_cast<uint64_t>(ms) * 1000;
    // Kept across drains, so that want sees each frame once per call.
    size_t next = 0;
    for (;;) {
        for (; next < heard_.size(); ++next) {
            const Heard& h = heard_[next];
            if (want(mq2k_id_decode(h.frame.id), h.frame)) {
                if (out != nullptr) *out = h.frame;
                if (at_us != nullptr) *at_us = h.at_us;
                // Drops the match and all before it: a match at index 2 of 5 leaves two frames for
                // the next wait. A timeout drops nothing.
                heard_.erase(heard_.begin(), heard_.begin() + static_cast<long>(next) + 1);
                return true;
            }
        }
        if (monotonic_us() >= end) return false;
        drain(10);
    }
}

bool BusMonitor::send(uint8_t priority, uint32_t pgn, uint8_t dest, std::vector<uint8_t> data) {
    CanFrame f{};
    f.id = mq2k_id_encode({priority, pgn, address_, dest});
    f.extended = 1;
    // One frame carries at most 8 bytes; longer data is cut, not split.
    f.length = static_cast<uint8_t>(data.size() > 8 ? 8 : data.size());
    std::memcpy(f.data, data.data(), f.length);
    return can_io_write(fd_, f) == 0;
}

void BusMonitor::drain(int timeout_ms) {
    struct pollfd p = {fd_, POLLIN, 0};
    poll(&p, 1, timeout_ms);
    CanFrame f;
    // Stamped when read, which can be later than the frame's arrival.
    while (can_io_read(fd_, &f, nullptr, nullptr))
        heard_.push_back({f, monotonic_us()});
}

std::vector<BusMonitor::Heard> BusMonitor::take() {
    drain(0);
    std::vector<Heard> out;
    out.swap(heard_);
    return out;
}
