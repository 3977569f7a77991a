// The simulated CAN bus, client side. Under a device root each port is a local SOCK_SEQPACKET
// socket at run/can0 and run/can1, served by the bus inside "helmsim run". A 16-byte packet is
// one frame in the kernel's can_frame layout; any other packet is a control line of text:
//   client -> bus   "hello NAME"              first packet: names the node for fault injection
//                   "fault busoff|unplug|restore NAME"   injects a fault at the named node
//                   "node ARGS..."            a command for the bus's own simulated nodes
//                   "listen off"              send this client no frames (a tool that only sends)
//                   "pace on"                 hold each of this client's frames until every
//                                             receiver took it, rather than losing it
//                   "sync"                    answered once everything sent before is handled
//   bus -> client   "fault busoff|unplug|none"           the node's controller condition
//                   "ok" / "error TEXT"       the answer to a fault or node command
//                   "ok lost N [(WHY)]"       the answer to sync: deliveries of this client's
//                                             paced frames lost to stuck receivers, and which
// The bus delivers every frame to every other client, in the order it read them, never to the
// sender; it drops frames to and from a node that is bus off or unplugged.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr const char* SIMBUS_PATH_FORMAT = "/run/can%d";

// The socket path of a port's bus, resolved under the device root. False when it does not fit.
bool simbus_path(int port, char* out, size_t size);
// Connects to the bus at path and introduces the node; the socket is non-blocking. -1 with the
// system error in errno.
int simbus_connect(const char* path, const char* name);
// Sends one control line; false when the socket did not take it.
bool simbus_send_line(int fd, const char* line);

// The controller condition a client derives from the bus's fault lines. The fields are written
// by the thread that reads the socket and read by any other.
struct SimBusController {
    std::atomic<int> state{0};               // CanState
    std::atomic<uint32_t> recover_at_ms{0};  // bus off: clock_ms of the automatic restart; 0 none
    std::atomic<uint32_t> restart_ms{1000};
};

// Back to error active, as after an interface restart.
void simbus_controller_reset(SimBusController* c, uint32_t restart_ms);
// A CanControlHandler: context is the SimBusController.
void simbus_controller_on_line(void* context, const char* text, size_t length);
// The state now, taking a due automatic restart into account.
int simbus_controller_state(SimBusController* c);
// A bus-off controller refuses frames.
bool simbus_controller_may_send(SimBusController* c);
