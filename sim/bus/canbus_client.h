// helmsim's own connections to the simulated bus of a device root: the tools (candump,
// cansend, canplay, canfault, fault) and the simulated nodes.
#pragma once

#include <cstdint>
#include <string>

#include "can/canport.h"

// "can0" / "can1" to 0 / 1; -1 for anything else.
int canbus_port_of(const std::string& name);
// Connects to port's bus under root as the named node, with receive time stamps; a tool that
// does not listen hears no frames (control lines still come). -1 with a message on standard
// error when no bus is running there.
int canbus_client_connect(const std::string& root, int port, const char* name, bool listens);
// Sends a frame, waiting while the bus is busy instead of losing it; false when the bus is gone.
bool canbus_client_send(int fd, const CanFrame& frame);
// Sends a control line and waits up to timeout_ms for the bus's answer line ("ok", "error ...").
// False when none came; frames arriving meanwhile are skipped.
bool canbus_client_ask(int fd, const char* line, std::string* answer, int timeout_ms = 2000);
// For a tool that puts frames on the bus: each frame it sends waits for every receiver instead
// of being lost at a full one, so that its sends wait too.
bool canbus_client_pace(int fd);
// Waits until the bus has handled every frame sent before. True with *lost, the deliveries
// lost to receivers stuck for seconds, and in *why which ones; false when the bus did not
// answer within timeout_ms.
bool canbus_client_sync(int fd, unsigned long* lost, std::string* why, int timeout_ms = 60000);
// Leaves the bus without losing what was sent: shuts the sending side, reads until the bus
// closes its side (for at most timeout_ms), then closes.
void canbus_client_close(int fd, int timeout_ms = 2000);

// A SocketCAN interface of this machine: a raw socket bound to it, non-blocking, with receive
// time stamps (the kernel hands every frame sent on the interface to every other socket on
// it); one that hears nothing when it does not listen. -1 with the reason in *why.
int canbus_host_open(const std::string& interface, bool listens, std::string* why);
// The interface "helmsim run --can" put port of root on, "" while the port is on the
// simulated bus.
std::string canbus_host_interface(const std::string& root, int port);

// A tool's way onto a port of a root: the simulated bus, or the host's interface the run put
// the port on, whichever the display's port is on now. host names the interface, "" for the
// simulated bus.
struct CanBusLink {
    int fd = -1;
    std::string host;
};
// fd -1, with a message on standard error, when neither is there.
CanBusLink canbus_link_open(const std::string& root, int port, const char* name, bool listens);
// On the simulated bus as canbus_client_pace and canbus_client_sync. The kernel queues what a
// host's interface takes and sends it in order: nothing to pace, nothing counted lost.
bool canbus_link_pace(const CanBusLink& link);
bool canbus_link_sync(const CanBusLink& link, unsigned long* lost, std::string* why,
                      int timeout_ms = 60000);
void canbus_link_close(CanBusLink* link);
