/*
 * The common part of all simulated nodes: it ties a protocol stack to a bus and offers helpers for
 * parsing command words and filling messages. The constructor chooses the bus from root and sets
 * up the stack with the node's name, table and product information; start then sets it going. The
 * stack reaches the bus through the static link functions, which get the node back from their
 * context pointer and share its descriptor and simulated controller state.
 */
#include "sim/nodes/node.h"

#include <linux/can.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "can/can_io.h"
#include "os/clock.h"

// Packs the identity into 64 bits: unique in bits 0 to 20, manufacturer in 21 to 31, the function
// from 40 and the class in 49 to 55. The masks keep a value that is too large from spilling into
// its neighbour. Manufacturer 1 alone adds 0x200000.
uint64_t node_name(const SimNodeIdentity& id) {
    return (id.unique & 0x1FFFFFu) | (static_cast<uint64_t>(id.manufacturer & 0x7FF) << 21) |
           (static_cast<uint64_t>(id.device_function) << 40) |
           (static_cast<uint64_t>(id.device_class & 0x7F) << 49) | (4ull << 60) | (1ull << 63);
}

SimNode::SimNode(const std::string& root, const SimNodeIdentity& identity,
                 std::vector<Mq2kPgnEntry> table)
    : identity_(identity), table_(std::move(table)) {
    const size_t prefix = std::strlen(SIM_SOCKETCAN_PREFIX);
    // Root is either the prefix followed by a network interface or a directory. Exactly one of
    // interface_ and path_ is filled, and link_open decides by that.
    if (root.compare(0, prefix, SIM_SOCKETCAN_PREFIX) == 0) {
        interface_ = root.substr(prefix);
    } else {
        path_ = root + "/run/can1";
    }
    uint16_t pools[MQ2K_POOL_COUNT];
    mq2k_pool_requirements(pools, table_.data(), table_.size(), 1);
    for (uint16_t& p : pools)
        p = static_cast<uint16_t>(p + 16);
    // The stack keeps this pointer as its context, so a node must stay where it was created.
    const Mq2kLink link = {this, link_open, link_close, link_send, link_receive, link_state};
    stack_ = mq2k_create(pools, link, 1);
    // The constructor cannot report failure; start returns false for a node without a stack.
    if (stack_ == nullptr) return;
    mq2k_install_table(stack_, table_.data(), table_.size());
    mq2k_set_name(stack_, node_name(identity_), identity_.address);
    Mq2kProductInfo info{};
    info.database_version = identity_.database_version;
    info.product_code = identity_.product_code;
    auto text = [](char(&field)[32], const char* s) {
        std::memset(field, ' ', sizeof field);
        const size_t n = std::strlen(s);
        // "sim" becomes the three letters, a zero and 28 blanks. Up to 31 characters keep their
        // terminator; a longer text fills all 32 bytes and has none.
        std::memcpy(field, s, n < sizeof field ? n + 1 : sizeof field);
    };
    text(info.model_id, identity_.model_id);
    text(info.software_version, "1.0");
    text(info.model_version, "sim");
    text(info.serial_code, std::to_string(identity_.unique).c_str());
    info.certification_level = 1;
    info.load_equivalency = 1;
    mq2k_set_product_info(stack_, info);
}

SimNode::~SimNode() {
    // The stack goes first, while the descriptor that its link uses is still open. link_close sets
    // fd_ to -1, so the descriptor is not closed twice.
    mq2k_destroy(stack_);
    if (fd_ >= 0) close(fd_);
}

bool SimNode::start() {
    return stack_ != nullptr && mq2k_start(stack_);
}

// A node without commands of its own declines, and the next node is asked.
bool SimNode::command(const std::vector<std::string>&, std::string*) {
    return false;
}

bool SimNode::send(uint8_t dest, uint32_t pgn, const std::vector<uint8_t>& data) {
    return mq2k_send(stack_, dest, pgn, data.data(), data.size()) == MQ2K_OK;
}

namespace {

// Each node has a raw socket of its own: the kernel loops a frame sent on one socket back to the
// others on the interface, so the nodes hear each other as they would on a real bus. The
// interface is brought up by whoever owns it; a node never reconfigures it under the others.
int open_raw_socket(const std::string& interface) {
    const int s = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, CAN_RAW);
    if (s < 0) return -1;
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
    // An unknown interface has index 0, which has to be refused: binding a CAN socket to 0 would
    // listen on all interfaces.
    if (addr.can_ifindex == 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        return -1;
    }
    return s;
}

}  // namespace

int SimNode::link_open(void* context) {
    auto* n = static_cast<SimNode*>(context);
    n->fd_ = n->interface_.empty() ? simbus_connect(n->path_.c_str(), n->identity_.bus_name)
                                   : open_raw_socket(n->interface_);
    if (n->fd_ < 0) return -1;
    can_io_enable_timestamps(n->fd_);
    simbus_controller_reset(&n->controller_, 1000);
    return 0;
}

void SimNode::link_close(void* context) {
    auto* n = static_cast<SimNode*>(context);
    if (n->fd_ >= 0) close(n->fd_);
    n->fd_ = -1;
}

int SimNode::link_send(void* context, const CanFrame* frame) {
    auto* n = static_cast<SimNode*>(context);
    // The simulated controller can forbid sending; the stack then sees a failed send, as it does
    // for a write error.
    if (!simbus_controller_may_send(&n->controller_)) return -1;
    return can_io_write(n->fd_, *frame);
}

// Returns 0 with a frame, or -1 when none came in time. The socket is read before each wait, so a
// timeout of 0 still fetches a frame that is already there.
int SimNode::link_receive(void* context, CanFrame* frame, uint32_t timeout_ms) {
    auto* n = static_cast<SimNode*>(context);
    const uint32_t start = clock_ms();
    for (;;) {
        if (can_io_read(n->fd_, frame, simbus_controller_on_line, &n->controller_)) return 0;
        const uint32_t spent = clock_ms() - start;
        if (spent >= timeout_ms) return -1;
        struct pollfd p = {n->fd_, POLLIN, 0};
        // Only the time that is left is waited for: with a timeout of 100 ms and 30 spent, 70. A
        // wake-up that brings no frame therefore does not start the timeout again.
        if (poll(&p, 1, static_cast<int>(timeout_ms - spent)) <= 0) return -1;
        // A hang-up counts only when nothing is left to read, so frames that arrived before it are
        // still delivered.
        if ((p.revents & (POLLHUP | POLLERR)) != 0 && (p.revents & POLLIN) == 0) {
            // The bus is gone: wait out the time instead of spinning; failed sends reopen.
            const uint32_t used = clock_ms() - start;
            if (used < timeout_ms) poll(nullptr, 0, static_cast<int>(timeout_ms - used));
            return -1;
        }
    }
}

int SimNode::link_state(void* context) {
    return simbus_controller_state(&static_cast<SimNode*>(context)->controller_);
}

// Base 0 lets commands use hexadecimal, so "0x10" is 16; it also makes "010" octal, which is 8.
// *out is written only on success.
bool node_whole(const std::string& word, long lo, long hi, long* out) {
    if (word.empty() || word[0] == ' ') return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(word.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool node_number(const std::string& word, double lo, double hi, double* out) {
    if (word.empty() || word[0] == ' ') return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(word.c_str(), &end);
    // "nan" would pass both comparisons, so isfinite has to refuse it.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool node_yes_no(const std::string& word, bool* out) {
    if (word == "yes" || word == "on") {
        *out = true;
    } else if (word == "no" || word == "off") {
        *out = false;
    } else {
        return false;
    }
    return true;
}

// Low byte first: 0x1234 is stored as 34 12, and higher bits of v are dropped. The vector must
// already reach past at + 1; nothing is grown here.
void node_put16(std::vector<uint8_t>& d, size_t at, uint32_t v) {
    d[at] = static_cast<uint8_t>(v);
    d[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Low half first, so 0x12345678 becomes 78 56 34 12.
void node_put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
    node_put16(d, at, v);
    node_put16(d, at + 2, v >> 16);
}

// Starts a message of the given length, which must be at least 2 to hold the header. Bytes that
// the caller does not fill in stay 0xFF.
std::vector<uint8_t> node_header(uint16_t header, size_t length) {
    std::vector<uint8_t> d(length, 0xFF);
    node_put16(d, 0, header);
    return d;
}
