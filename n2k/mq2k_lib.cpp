// The port-style calls of the display: one default instance over canport.
#include <cstring>

#include "can/canport.h"
#include "n2k/mq2k.h"
#include "n2k/mq2k_log.h"

namespace {

// State shared by every call here. A non-null stack marks the library as initialised, and the link
// functions read port and bitrate back from here whenever the stack opens or uses the port.
struct Library {
    Mq2kStack* stack = nullptr;
    int port = MQ2K_PORT;
    uint32_t bitrate = CAN_DEFAULT_BITRATE;
    Mq2kProductInfo product{};
    Mq2kClaimHandler claim_handler = nullptr;
};

Library g_lib;

int link_open(void* context) {
    const int port = *static_cast<const int*>(context);
    // Reopening after a failure comes through here too, so the bitrate is applied again each time
    // before the port opens.
    canport_set_bitrate(port, g_lib.bitrate);
    return canport_open(port);
}

void link_close(void* context) {
    canport_close(*static_cast<const int*>(context));
}

int link_send(void* context, const CanFrame* frame) {
    return canport_send(*static_cast<const int*>(context), frame);
}

int link_receive(void* context, CanFrame* frame, uint32_t timeout_ms) {
    const int port = *static_cast<const int*>(context);
    int got = -1;
    return canport_receive_any(&port, 1, frame, &got, timeout_ms);
}

int link_receive_many(void* context, CanFrame* frames, int capacity, uint32_t timeout_ms) {
    const int n = canport_receive(*static_cast<const int*>(context), frames, capacity, timeout_ms);
    // The input thread takes 0 as no frames and carries on. A reopen is triggered by a failed send
    // or a stopped controller, not by a failed read.
    return n < 0 ? 0 : n;
}

int link_state(void* context) {
    return canport_state(*static_cast<const int*>(context));
}

// Guards the stack pointer: false before init, after shutdown and for a foreign port.
bool ours(int port) {
    return g_lib.stack != nullptr && port == g_lib.port;
}

int result(bool ok) {
    return ok ? 0 : -1;
}

}  // namespace

// Needs no instance, as its result sizes the pools passed to MQ2KLibInit. For one port and a table
// with 3 sendable PGNs, the send queue gets 8 + 2 * 3 = 14 slots.
int MQ2KLibGetPoolRequirements(uint16_t out[MQ2K_POOL_COUNT], const Mq2kPgnEntry* table,
                               size_t entries, int ports) {
    if (out == nullptr) return -1;
    mq2k_pool_requirements(out, table, entries, ports);
    return 0;
}

void MQ2KLibSetLogOptions(int stream, int level, int) {
    mq2k_log_options(stream, level);
}

int MQ2KLibInit(const uint16_t counts[MQ2K_POOL_COUNT], const MQ2KPortConfig* ports, int count) {
    // A repeated call succeeds without looking at its arguments; changing the port takes a
    // shutdown first.
    if (g_lib.stack != nullptr) return 0;
    // One port, as the display uses it.
    if (counts == nullptr || ports == nullptr || count != 1 || ports[0].port < 0 ||
        ports[0].port >= CAN_PORT_COUNT || ports[0].mode != MQ2K_MODE_NMEA2000) {
        return -1;
    }
    g_lib.port = ports[0].port;
    g_lib.bitrate = ports[0].bitrate;
    // The context is the address of g_lib.port, so that field must keep its value while the stack
    // lives. Nothing is opened until MQ2KLibStart.
    const Mq2kLink link = {&g_lib.port,  link_open,  link_close,       link_send,
                           link_receive, link_state, link_receive_many};
    g_lib.stack = mq2k_create(counts, link, g_lib.port);
    return result(g_lib.stack != nullptr);
}

int MQ2KLibSetDeviceName(int port, uint64_t name, uint8_t address) {
    if (!ours(port)) return -1;
    mq2k_set_name(g_lib.stack, name, address);
    return 0;
}

Mq2kProductInfo* MQ2KLibProductInfo() {
    return &g_lib.product;
}

// Serialises the staged struct into the stack, so later edits to it need another call. Call this
// before MQ2KLibStart to have it in the announcement made on first going online.
int MQ2KLibSetAppProductInfo(int port) {
    if (!ours(port)) return -1;
    mq2k_set_product_info(g_lib.stack, g_lib.product);
    return 0;
}

int MQ2KLibInstallPGNTable(int port, const Mq2kPgnEntry* table, size_t entries) {
    if (!ours(port) || table == nullptr) return -1;
    return result(mq2k_install_table(g_lib.stack, table, entries));
}

int MQ2KSetPGNReceiveCallback(int port, uint32_t pgn, Mq2kMessageHandler handler, void* context) {
    if (!ours(port)) return -1;
    return result(mq2k_on_message(g_lib.stack, pgn, handler, context));
}

// The handler is not reached for address claim, PGN list and heartbeat requests, nor for product
// information once that is set: the stack answers those itself.
int MQ2KSetPGNRequestReceivedCallabackInternal(int port, uint32_t pgn, Mq2kRequestHandler handler,
                                               uint32_t) {
    if (!ours(port)) return -1;
    return result(mq2k_on_request(g_lib.stack, pgn, handler));
}

// A handler returning -1 has the stack refuse an addressed request or command with an acknowledge.
int MQ2KSetGroupFunctionCallbackInternal(int port, uint32_t pgn, Mq2kMessageHandler handler,
                                         void* context) {
    if (!ours(port)) return -1;
    return result(mq2k_on_group_function(g_lib.stack, pgn, handler, context));
}

int MQ2KSetNameCommandCallback(int port, Mq2kNameCommandHandler handler) {
    if (!ours(port)) return -1;
    mq2k_on_name_command(g_lib.stack, handler);
    return 0;
}

void MQ2KSetAddressClaimCallback(Mq2kClaimHandler handler) {
    if (g_lib.stack != nullptr) mq2k_on_claim(g_lib.stack, handler);
}

int MQ2KLibStart() {
    if (g_lib.stack == nullptr) return -1;
    return result(mq2k_start(g_lib.stack));
}

int MQ2KLibGetState(int port) {
    if (!ours(port)) return MQ2K_STATE_NOT_STARTED;
    return mq2k_state(g_lib.stack);
}

// Success means the message was queued; the output thread sends it later.
int MQ2KLibSendPGN(int port, uint8_t dest, uint32_t pgn, const uint8_t* data, size_t length, int) {
    if (!ours(port)) return MQ2K_ERR_NOT_ONLINE;
    return mq2k_send(g_lib.stack, dest, pgn, data, length);
}

// Sends on the caller's thread, except that transport messages over 8 bytes are still queued.
int MQ2KLibSendPGNNow(int port, uint8_t dest, uint32_t pgn, const uint8_t* data, size_t length,
                      int) {
    if (!ours(port)) return MQ2K_ERR_NOT_ONLINE;
    return mq2k_send_now(g_lib.stack, dest, pgn, data, length);
}

const char* MQ2KLibGetVersion() {
    return "MQ2K 1.0.0";
}

void MQ2KLibShutdown() {
    if (g_lib.stack == nullptr) return;
    // Joins the stack's threads, so a handler running on the input thread must not call this.
    mq2k_destroy(g_lib.stack);
    g_lib.stack = nullptr;
}

Mq2kStack* MQ2KLibInstance() {
    return g_lib.stack;
}
