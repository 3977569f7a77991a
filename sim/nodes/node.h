// A simulated NMEA 2000 node: one instance of the display's own stack on the simulated bus,
// with its NAME, address, table and product information, and a behaviour ticked every 10 ms by
// the nodes' thread of "helmsim run".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "can/simbus.h"
#include "n2k/mq2k.h"

struct SimNodeIdentity {
    const char* bus_name;  // the name the bus knows it by (fault injection)
    uint32_t unique;       // NAME unique number
    uint16_t manufacturer;
    uint8_t device_function;
    uint8_t device_class;
    uint8_t address;  // preferred
    uint16_t database_version;
    uint16_t product_code;
    const char* model_id;
};

uint64_t node_name(const SimNodeIdentity& id);

// Where the nodes of a boat are: the simulated bus of a device root (its folder), or a real
// SocketCAN interface written "socketcan:NAME" (the kernel test VM's second controller).
constexpr const char* SIM_SOCKETCAN_PREFIX = "socketcan:";

class SimNode {
  public:
    SimNode(const std::string& root, const SimNodeIdentity& identity,
            std::vector<Mq2kPgnEntry> table);
    virtual ~SimNode();
    SimNode(const SimNode&) = delete;
    SimNode& operator=(const SimNode&) = delete;

    bool start();
    // Called every 10 ms on the nodes' thread.
    virtual void tick(uint32_t now_ms) = 0;
    // A "node ..." command from helmsim; false when this node does not take it.
    virtual bool command(const std::vector<std::string>& words, std::string* reply);

    Mq2kStack* stack() { return stack_; }
    bool online() { return mq2k_state(stack_) == MQ2K_STATE_ONLINE; }
    // Queues a message when online; false otherwise.
    bool send(uint8_t dest, uint32_t pgn, const std::vector<uint8_t>& data);
    const SimNodeIdentity& identity() const { return identity_; }

  private:
    static int link_open(void* context);
    static void link_close(void* context);
    static int link_send(void* context, const CanFrame* frame);
    static int link_receive(void* context, CanFrame* frame, uint32_t timeout_ms);
    static int link_state(void* context);

    std::string path_;
    std::string interface_;  // set for a SocketCAN interface, path_ for the simulated bus
    SimNodeIdentity identity_;
    std::vector<Mq2kPgnEntry> table_;
    Mq2kStack* stack_ = nullptr;
    int fd_ = -1;
    SimBusController controller_;
};

// Something due every period milliseconds, the first time at the first look. The clock is
// the machine's since boot, so "not yet started" is a flag rather than a time of 0.
struct SimEvery {
    uint32_t period_ms;
    uint32_t next_ms = 0;
    bool started = false;
    bool due(uint32_t now_ms) {
        if (started && static_cast<int32_t>(now_ms - next_ms) < 0) return false;
        started = true;
        next_ms = now_ms + period_ms;
        return true;
    }
    // Due at the next look: a changed value goes out at once, not at the end of its period.
    void at_once() { started = false; }
};

// A node command's number: decimal or 0x-prefixed, the whole word, lo..hi.
bool node_whole(const std::string& word, long lo, long hi, long* out);
// A finite decimal number, the whole word, lo..hi.
bool node_number(const std::string& word, double lo, double hi, double* out);
// "yes" or "on", "no" or "off", as a boat file writes them.
bool node_yes_no(const std::string& word, bool* out);

// Little-endian payload building.
void node_put16(std::vector<uint8_t>& d, size_t at, uint32_t v);
void node_put32(std::vector<uint8_t>& d, size_t at, uint32_t v);
std::vector<uint8_t> node_header(uint16_t header, size_t length);
