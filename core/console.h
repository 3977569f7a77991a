// The serial console reader: lines arriving on serial port 3 are collected by the port's reader
// thread into a ring of 255 slots, and the main loop drains the ring once per turn. Each line is
// offered to the read-only diagnostic commands (core/console_commands.h); nothing on the
// console changes the display's state.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int CONSOLE_PORT = 3;
constexpr uint32_t CONSOLE_RING_SLOTS = 255;
constexpr uint32_t CONSOLE_LINE_MAX = 120;

// Opens port 3 at 115200 bit/s 8N1 with the receive callback and flushes it; a port that cannot
// be opened leaves the ring empty, silently.
void console_start();
// Teardown: stops the port's reader thread and closes the port.
void console_stop();
// Main thread: consumes every complete line, kicking the watchdog once per line.
void console_drain();
// The port's receive callback (reader thread); public so that tests can feed bytes.
void console_receive(const uint8_t* data, int count);
uint32_t console_received_lines();
uint32_t console_lost_lines();
// Empties the ring and zeroes the counters (start-up and tests).
void console_reset();
