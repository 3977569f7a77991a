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
