// The display's serial console (port 3) under a device root: a pty whose slave end is linked at
// DIR/dev/ttySP3. A service thread inside "helmsim run" owns the master end: everything the
// display writes is appended to DIR/run/console.log, and "helmsim console" clients connect to
// DIR/run/console.sock to send a line and read the answer.
#pragma once

#include <string>
#include <vector>

bool console_service_start(const std::string& root);
void console_service_stop();

// Client side: sends one line (a carriage return is appended) and collects what the display
// answers until it has been quiet for quiet_ms after the last line end, or total_ms passed.
// False when no service runs under the root.
bool console_service_exchange(const std::string& root, const std::string& line, std::string* answer,
                              int quiet_ms = 300, int total_ms = 3000);
// Sends the lines in one go and collects the answer lines that start with prefix, without
// their line ends, until count of them have come or total_ms passed (what came is kept). False
// when no service runs under the root, or it hung up before the answers were complete.
bool console_service_ask(const std::string& root, const std::vector<std::string>& lines,
                         const std::string& prefix, size_t count, std::vector<std::string>* answers,
                         int total_ms = 3000);
