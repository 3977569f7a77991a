// helmsim's own connections to the simulated bus of a device root: the tools (candump,
// cansend, canplay, canfault, fault) and the simulated nodes.
#pragma once

#include <cstdint>
#include <string>

#include "can/canport.h"

// "can0" / "can1" to 0 / 1; -1 for anything else.
int canbus_port_of(const std::string& name);
// Connects to port's bus under root as the named node, with receive time stamps. -1 with a
// message on standard error when no bus is running there.
int canbus_client_connect(const std::string& root, int port, const char* name);
// Sends a frame, waiting while the bus is busy instead of losing it; false when the bus is gone.
bool canbus_client_send(int fd, const CanFrame& frame);
// Sends a control line and waits up to timeout_ms for the bus's answer line ("ok", "error ...").
// False when none came; frames arriving meanwhile are skipped.
bool canbus_client_ask(int fd, const char* line, std::string* answer, int timeout_ms = 2000);
