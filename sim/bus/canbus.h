// The simulated CAN bus of a device root: one broker thread serving run/can0 and run/can1
// (protocol in can/simbus.h). Frames reach every other client of the same bus in the order the
// broker read them, never their sender; a client whose socket is full loses the frame, as a
// node whose receive buffer overflows would. A paced client (the replay tools) is the
// exception: its frame waits until every receiver took it, and the client is not read
// meanwhile, so that its sends keep to the slowest receiver's pace; only a receiver stuck for
// seconds makes it lose frames, which its "sync" answer counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Creates the bus sockets under root (replacing stale ones) and starts the broker thread.
// False, with a message on standard error, when a socket cannot be made.
bool canbus_start(const std::string& root);
// Stops the broker, disconnects every client and removes the sockets.
void canbus_stop();

// Answers "node ARGS" lines for the simulated nodes living beside the bus: reply holds the
// answer line ("ok" or "error ..."). Called on the broker thread.
using CanBusNodeCommand = void (*)(const char* args, char* reply, size_t size);
void canbus_set_node_command(CanBusNodeCommand handler);

// Sees every frame a named client puts on a bus, before it is delivered: the bus, the sender's
// name and the frame in the wire layout (can/can_io.h). Called on the broker thread; null
// removes it. "helmsim record" writes them down.
using CanBusTap = void (*)(int port, const char* sender, const uint8_t* packet);
void canbus_set_tap(CanBusTap tap);

// Frame deliveries made, and deliveries lost because a receiver's socket was full (frames of
// clients that are not paced), since the start; a frame counts once per receiver.
struct CanBusCounters {
    unsigned long forwarded;
    unsigned long dropped;
};
CanBusCounters canbus_counters(int port);
// Clients that have introduced themselves on a bus.
int canbus_clients(int port);
